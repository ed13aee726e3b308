' A VBScript host of Vemra.dll: creates both classes by ProgID, translates a
' fixture with each, checks the copy's bytes and the outcome codes, and
' deletes the copy. usage: cscript //nologo script_client.vbs DIRECTORY ARCH
' ARCH is the host's own architecture as Windows names it (x86, AMD64): the
' test asks for a host of one bitness and checks that it got it.
' The last line printed is VEMRA-SCRIPT-OK, and only when every check passed.
Option Explicit
Dim fso, dir, failures, arch
Set fso = CreateObject("Scripting.FileSystemObject")
dir = WScript.Arguments(0)
failures = 0

Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

' A file's bytes, one character per byte (read as ANSI text).
Function ReadBytes(path)
  Dim stream
  Set stream = fso.OpenTextFile(path, 1, False, 0)
  ReadBytes = stream.ReadAll
  stream.Close
End Function

Sub TranslateAndKill(progid, name, suffix, base, lower, arrays)
  Dim t, source, copy, before, data, i, differing
  source = dir & "\" & name & ".dat"
  copy = dir & "\" & name & "." & suffix
  Set t = CreateObject(progid)
  Check t.Error = base, progid & ": a new object reads Error " & t.Error
  Check TypeName(t.Error) = "Long", progid & ": Error is a " & TypeName(t.Error)
  Check t.IsTempAlive = False, progid & ": a new object has a live copy"
  Check t.TempFile = "", progid & ": a new object reads TempFile " & t.TempFile
  Check t.ErrorDescription = "", progid & ": a new object reads ErrorDescription " & t.ErrorDescription
  before = ReadBytes(source)

  Check t.Translate(source) = True, progid & ": Translate(" & source & ") failed: " & t.ErrorDescription
  Check t.TempFile = copy, progid & ": TempFile is " & t.TempFile & ", expected " & copy
  Check CInt(t.IsTempAlive) = -1, progid & ": IsTempAlive is " & CInt(t.IsTempAlive)
  Check t.Error = base, progid & ": Error after Translate is " & t.Error
  If fso.FileExists(copy) Then
    data = ReadBytes(copy)
    Check fso.GetFile(copy).Size = fso.GetFile(source).Size, progid & ": the copy's size differs from the source's"
    Check data = ReadBytes(dir & "\" & name & ".expected"), progid & ": " & copy & " differs from " & name & ".expected"
    ' Exactly one byte per dynamic array changed: its lower bound, to 0.
    differing = 0
    For i = 1 To Len(data)
      If Mid(data, i, 1) <> Mid(before, i, 1) Then
        differing = differing + 1
        Check Asc(Mid(before, i, 1)) = lower And Asc(Mid(data, i, 1)) = 0, progid & ": byte " & (i - 1) & " of the copy is " & Asc(Mid(data, i, 1)) & ", of the source " & Asc(Mid(before, i, 1))
      End If
    Next
    Check differing = arrays, progid & ": " & differing & " bytes changed, expected " & arrays
  Else
    Check False, progid & ": no copy at " & copy
  End If

  Check t.Translate(source) = False, progid & ": a second Translate was accepted"
  Check t.Error = base + 1, progid & ": a refused Translate gives Error " & t.Error
  Check t.ErrorDescription = "Translator already has living file", progid & ": refusal text " & t.ErrorDescription
  Check t.IsTempAlive, progid & ": the refusal dropped the live copy"

  t.KillTemp
  Check Not fso.FileExists(copy), progid & ": KillTemp left " & copy
  Check t.Error = base, progid & ": Error after KillTemp is " & t.Error
  Check t.TempFile = "", progid & ": TempFile after KillTemp is " & t.TempFile
  Check t.IsTempAlive = False, progid & ": IsTempAlive after KillTemp"

  Check t.Translate(dir & "\missing.dat") = False, progid & ": Translate of a missing file succeeded"
  Check t.Error = base + 1, progid & ": a missing source gives Error " & t.Error
  Check t.ErrorDescription <> "", progid & ": a missing source gives no ErrorDescription"
  t.KillTemp()
  Check t.Error = base And t.ErrorDescription = "", progid & ": KillTemp with no copy did not clear the outcome"

  Check ReadBytes(source) = before, progid & ": the source " & source & " changed"
End Sub

arch = CreateObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE")
Check arch = WScript.Arguments(1), "the host is " & arch & ", expected " & WScript.Arguments(1)

TranslateAndKill "Vemra.CdtaTranslator", "experiment", "ctmp", 100, 1, 14
TranslateAndKill "Vemra.MdtaTranslator", "environment", "mtmp", 200, 3, 2

If failures = 0 Then WScript.Echo "VEMRA-SCRIPT-OK"
