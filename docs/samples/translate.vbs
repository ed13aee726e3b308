' Translates one experiment file, reads the copy, and deletes it again.
' usage: cscript //nologo translate.vbs PATH
Option Explicit
Dim t, source, copy, fso
source = WScript.Arguments(0)
Set fso = CreateObject("Scripting.FileSystemObject")
Set t = CreateObject("Vemra.CdtaTranslator")
If t.Translate(source) Then
  copy = t.TempFile                 ' C:\data\run1.ctmp for C:\data\run1.dat
  WScript.Echo "translated " & source & " into " & copy
  ' ... the host reads the copy here with its own reader ...
  t.KillTemp
  If t.Error <> 100 Then            ' 102 KillTempError: the copy may still be there
    WScript.Echo "could not delete " & copy & ": " & t.ErrorDescription
  End If
ElseIf t.Error = 103 Then           ' ZeroIndexesError: the arrays cannot start at 0
  WScript.Echo "cannot translate " & source & ": " & t.ErrorDescription
  ' A copy equal to the source was left at the temporary name, and the
  ' object does not refer to it: the host deletes it.
  copy = Left(source, InStrRev(source, ".")) & "ctmp"
  If fso.FileExists(copy) Then fso.DeleteFile copy
Else                                ' 101 TranslateError: nothing was made
  WScript.Echo "cannot translate " & source & ": " & t.ErrorDescription
End If
