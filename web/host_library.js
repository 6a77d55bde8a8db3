// The module's calls to its page, answered by the page object given to the
// module's factory as `progonkaPage` (web/page_host.js makes one; the unit
// suites under node have theirs in tests/wasm/node_page.js): the stop's
// host calls of base/host.h themselves, and the calls that the console's
// and the text files' host parts (console/wasm/, dos/wasm/) declare.
mergeInto(LibraryManager.library, {
  $progonkaPage: function () {
    return Module['progonkaPage'];
  },
  progonka_page_show__deps: ['$progonkaPage'],
  progonka_page_show: function (bytes, length) {
    progonkaPage().show(HEAPU8.slice(bytes, bytes + length));
  },
  // The page has no signals; a stop of the run comes through the console.
  hostStartRuntime: function () {},
  hostWriteStandardOutput__deps: ['$progonkaPage'],
  hostWriteStandardOutput: function (bytes, length) {
    progonkaPage().standardOutput(HEAPU8.slice(bytes, bytes + length));
  },
  progonka_page_wait_byte__deps: ['$Asyncify', '$progonkaPage'],
  progonka_page_wait_byte: function (timeoutMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      progonkaPage().waitByte(timeoutMs, wakeUp);
    });
  },
  progonka_page_break_pressed__deps: ['$progonkaPage'],
  progonka_page_break_pressed: function () {
    return progonkaPage().breakPressed() ? 1 : 0;
  },
  progonka_page_discard_input__deps: ['$progonkaPage'],
  progonka_page_discard_input: function () {
    progonkaPage().discardInput();
  },
  progonka_page_file_open__deps: ['$progonkaPage'],
  progonka_page_file_open: function (slot, path, length) {
    return progonkaPage().fileOpen(slot, UTF8ToString(path, length));
  },
  progonka_page_file_write__deps: ['$progonkaPage'],
  progonka_page_file_write: function (slot, bytes, length, offset) {
    return progonkaPage().fileWrite(slot, HEAPU8.slice(bytes, bytes + length), offset);
  },
  progonka_page_file_commit__deps: ['$progonkaPage'],
  progonka_page_file_commit: function (slot, text, length) {
    return progonkaPage().fileCommit(slot, HEAPU8.slice(text, text + length));
  },
  progonka_page_file_release__deps: ['$progonkaPage'],
  progonka_page_file_release: function (slot) {
    return progonkaPage().fileRelease(slot);
  },
  progonka_page_file_discard__deps: ['$progonkaPage'],
  progonka_page_file_discard: function (slot) {
    progonkaPage().fileDiscard(slot);
  },
  // Where the code section's contents begin in the module's bytes (the
  // page gives them as wasmBinary; a program under node has them in its
  // file): the place of a run-time error counts from there, as the
  // symbolizer counts.
  $progonkaCodeStart: function () {
    if (Module['progonkaCodeStart'] === undefined) {
      var bytes = new Uint8Array(Module['wasmBinary'] || require('fs').readFileSync(wasmBinaryFile));
      var at = 8; // magic and version
      var leb = function () {
        var value = 0;
        for (var shift = 0; ; shift += 7) {
          var b = bytes[at++];
          value += (b & 0x7f) * Math.pow(2, shift);
          if ((b & 0x80) === 0) return value;
        }
      };
      Module['progonkaCodeStart'] = 0;
      while (at < bytes.length) {
        var id = bytes[at++];
        var size = leb();
        if (id === 10) {
          Module['progonkaCodeStart'] = at;
          break;
        }
        at += size;
      }
    }
    return Module['progonkaCodeStart'];
  },
  // A place is the name of the operation that took it (base/place.h): the
  // offset in the code section of the frame just outside the innermost
  // function of that name on the engine's stack (as the engine shows the
  // module's names: qualified with the parameters, or mangled), or of the
  // innermost frame of the module.
  hostImageOffset__deps: ['$progonkaCodeStart'],
  hostImageOffset: function (name) {
    var wanted = name ? UTF8ToString(name) : '';
    var frames = [];
    String(new Error().stack).split('\n').forEach(function (line) {
      var found = /^\s*at (.*?) ?\(?wasm:\/\/.*:0x([0-9a-f]+)\)?$/.exec(line);
      if (found) frames.push({ name: found[1], offset: parseInt(found[2], 16) });
    });
    if (frames.length === 0) return 0;
    var named = new RegExp('(^|::)' + wanted + '\\(|(^|[^0-9])' + wanted.length + wanted + 'E');
    var inner = -1;
    if (wanted !== '') {
      inner = frames.findIndex(function (frame) { return named.test(frame.name); });
    }
    var frame = frames[inner >= 0 && inner + 1 < frames.length ? inner + 1 : 0];
    return Math.max(0, frame.offset - progonkaCodeStart());
  },
  hostExit__deps: ['$progonkaPage'],
  hostExit: function (code) {
    progonkaPage().exit(code);
    // Leaves the module, whether it was called from main or from a resumed
    // wait; whoever started the run takes this as its end.
    throw 'unwind';
  },
});
