// The module's calls to its page (base/wasm/page_host.h), answered by the
// page object given to the module's factory as `progonkaPage`
// (web/page_host.js makes one). Without one (the unit suites under node) the
// output is dropped, files are refused and a wait is an error.
mergeInto(LibraryManager.library, {
  $progonkaPage: function () {
    if (!Module['progonkaPage']) {
      Module['progonkaPage'] = {
        show: function () {},
        standardOutput: function (bytes) { out(new TextDecoder('latin1').decode(bytes)); },
        waitByte: function () { throw new Error('no page to wait for a key on'); },
        takeBreak: function () { return false; },
        discardInput: function () {},
        fileOpen: function () { return 5; },
        fileWrite: function () { return 5; },
        fileCommit: function () { return 5; },
        fileDiscard: function () {},
        place: function () { return 0; },
        exit: function (code) { out('exit ' + code); },
      };
    }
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
  progonka_page_take_break__deps: ['$progonkaPage'],
  progonka_page_take_break: function () {
    return progonkaPage().takeBreak() ? 1 : 0;
  },
  progonka_page_discard_input__deps: ['$progonkaPage'],
  progonka_page_discard_input: function () {
    progonkaPage().discardInput();
  },
  progonka_page_file_open__deps: ['$progonkaPage'],
  progonka_page_file_open: function (name, length) {
    return progonkaPage().fileOpen(HEAPU8.slice(name, name + length));
  },
  progonka_page_file_write__deps: ['$progonkaPage'],
  progonka_page_file_write: function (bytes, length) {
    return progonkaPage().fileWrite(HEAPU8.slice(bytes, bytes + length));
  },
  progonka_page_file_commit__deps: ['$progonkaPage'],
  progonka_page_file_commit: function () {
    return progonkaPage().fileCommit();
  },
  progonka_page_file_discard__deps: ['$progonkaPage'],
  progonka_page_file_discard: function () {
    progonkaPage().fileDiscard();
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
