// A JScript host of Vemra.dll: creates both classes by ProgID, translates a
// fixture with each, checks the copy's bytes and the outcome codes, and
// deletes the copy. usage: cscript //nologo script_client.js DIRECTORY ARCH
// ARCH is the host's own architecture as Windows names it (x86, AMD64): the
// test asks for a host of one bitness and checks that it got it.
// The last line printed is VEMRA-SCRIPT-OK, and only when every check passed.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var dir = WScript.Arguments(0);
var failures = 0;

function check(ok, what) {
  if (!ok) {
    WScript.Echo("FAIL: " + what);
    failures++;
  }
}

// A file's bytes, one character per byte (read as ANSI text).
function readBytes(path) {
  var stream = fso.OpenTextFile(path, 1, false, 0);
  var text = stream.ReadAll();
  stream.Close();
  return text;
}

function translateAndKill(progid, name, suffix, base, lower, arrays) {
  var source = dir + "\\" + name + ".dat";
  var copy = dir + "\\" + name + "." + suffix;
  var t = new ActiveXObject(progid);
  check(t.Error === base, progid + ": a new object reads Error " + t.Error);
  check(t.IsTempAlive === false, progid + ": a new object has a live copy");
  check(t.TempFile === "", progid + ": a new object reads TempFile " + t.TempFile);
  check(t.ErrorDescription === "", progid + ": a new object reads ErrorDescription " + t.ErrorDescription);
  var before = readBytes(source);

  check(t.Translate(source) === true, progid + ": Translate(" + source + ") failed: " + t.ErrorDescription);
  check(t.TempFile === copy, progid + ": TempFile is " + t.TempFile + ", expected " + copy);
  check(t.IsTempAlive === true, progid + ": IsTempAlive is " + t.IsTempAlive);
  check(t.Error === base, progid + ": Error after Translate is " + t.Error);
  if (fso.FileExists(copy)) {
    var data = readBytes(copy);
    check(fso.GetFile(copy).Size === fso.GetFile(source).Size, progid + ": the copy's size differs from the source's");
    check(data === readBytes(dir + "\\" + name + ".expected"), progid + ": " + copy + " differs from " + name + ".expected");
    // Exactly one byte per dynamic array changed: its lower bound, to 0.
    var differing = 0;
    for (var i = 0; i < data.length; i++) {
      if (data.charAt(i) !== before.charAt(i)) {
        differing++;
        check(before.charCodeAt(i) === lower && data.charCodeAt(i) === 0,
              progid + ": byte " + i + " of the copy is " + data.charCodeAt(i) + ", of the source " + before.charCodeAt(i));
      }
    }
    check(differing === arrays, progid + ": " + differing + " bytes changed, expected " + arrays);
  } else {
    check(false, progid + ": no copy at " + copy);
  }

  check(t.Translate(source) === false, progid + ": a second Translate was accepted");
  check(t.Error === base + 1, progid + ": a refused Translate gives Error " + t.Error);
  check(t.ErrorDescription === "Translator already has living file", progid + ": refusal text " + t.ErrorDescription);
  check(t.IsTempAlive === true, progid + ": the refusal dropped the live copy");

  t.KillTemp();
  check(!fso.FileExists(copy), progid + ": KillTemp left " + copy);
  check(t.Error === base, progid + ": Error after KillTemp is " + t.Error);
  check(t.TempFile === "", progid + ": TempFile after KillTemp is " + t.TempFile);
  check(t.IsTempAlive === false, progid + ": IsTempAlive after KillTemp");

  check(t.Translate(dir + "\\missing.dat") === false, progid + ": Translate of a missing file succeeded");
  check(t.Error === base + 1, progid + ": a missing source gives Error " + t.Error);
  check(t.ErrorDescription !== "", progid + ": a missing source gives no ErrorDescription");
  t.KillTemp();
  check(t.Error === base && t.ErrorDescription === "", progid + ": KillTemp with no copy did not clear the outcome");

  check(readBytes(source) === before, progid + ": the source " + source + " changed");
}

var arch = new ActiveXObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE");
check(arch === WScript.Arguments(1), "the host is " + arch + ", expected " + WScript.Arguments(1));

translateAndKill("Vemra.CdtaTranslator", "experiment", "ctmp", 100, 1, 14);
translateAndKill("Vemra.MdtaTranslator", "environment", "mtmp", 200, 3, 2);

if (failures === 0) WScript.Echo("VEMRA-SCRIPT-OK");
