// The module's calls to its page (base/wasm/page_host.h), answered by the
// page object given to the module's factory as `progonkaPage`
// (web/page_host.js makes one; the unit suites under node have theirs in
// tests/wasm/node_page.js).
mergeInto(LibraryManager.library, {
  $progonkaPage: function () {
    return Module['progonkaPage'];
  },
  progonka_page_show__deps: ['$progonkaPage'],
  progonka_page_show: function (bytes, length) {
    progonkaPage().show(HEAPU8.slice(bytes, bytes + length));
  },
  progonka_page_standard_output__deps: ['$progonkaPage'],
  progonka_page_standard_output: function (bytes, length) {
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
  progonka_page_place__deps: ['$progonkaPage'],
  progonka_page_place: function (name) {
    return progonkaPage().place(name ? UTF8ToString(name) : '', new Error().stack);
  },
  progonka_page_exit__deps: ['$progonkaPage'],
  progonka_page_exit: function (code) {
    progonkaPage().exit(code);
    // Leaves the module, whether it was called from main or from a resumed
    // wait; whoever started the run takes this as its end.
    throw 'unwind';
  },
});
