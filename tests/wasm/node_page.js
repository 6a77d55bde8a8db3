// The page of the unit suites and helper programs under node (given to
// them with --pre-js, after the module's constants): its text files are the machine's own files, opened,
// committed in place and discarded as the text-file host's contract says;
// its terminal is standard output, and it has no keys.
Module['progonkaPage'] = (function () {
  const fs = require('fs');
  const slots = new Map();
  // The DOS error numbers, from the script of the module's constants given
  // before this one (tools/page_constants.py --pre-js).
  const {
    kAccessDenied,
    kDiskFull,
    kGeneralFailure,
    kPathNotFound,
    kWriteProtected,
  } = progonkaHostConstants;
  const dosError = (error) =>
    ({
      ENOENT: kPathNotFound,
      ENOTDIR: kPathNotFound,
      ENAMETOOLONG: kPathNotFound,
      ELOOP: kPathNotFound,
      EACCES: kAccessDenied,
      EPERM: kAccessDenied,
      EISDIR: kAccessDenied,
      EROFS: kWriteProtected,
      ENOSPC: kDiskFull,
      EDQUOT: kDiskFull,
      EFBIG: kDiskFull,
    })[error.code] || kGeneralFailure;
  return {
    show: function (bytes) {
      process.stdout.write(Buffer.from(bytes));
    },
    standardOutput: function (bytes) {
      process.stdout.write(Buffer.from(bytes));
    },
    waitLine: function () {
      throw new Error('no keys to wait for here');
    },
    waitKey: function () {
      throw new Error('no keys to wait for here');
    },
    breakPressed: function () {
      return false;
    },
    discardInput: function () {},
    fileOpen: function (slot, path) {
      let created = false;
      try {
        const status = fs.statSync(path, { throwIfNoEntry: false });
        if (status && !status.isFile()) return kAccessDenied;
        if (status) {
          fs.accessSync(path, fs.constants.W_OK);
        } else {
          fs.closeSync(fs.openSync(path, 'wx'));
          created = true;
        }
      } catch (error) {
        return dosError(error);
      }
      slots.set(slot, { path: path, created: created });
      return 0;
    },
    fileWrite: function (slot) {
      return slots.has(slot) ? 0 : kAccessDenied;
    },
    fileCommit: function (slot, text) {
      if (!slots.has(slot)) return kAccessDenied;
      try {
        fs.writeFileSync(slots.get(slot).path, text);
      } catch (error) {
        return dosError(error);
      }
      // The complete text is the result now: a stop before the release
      // leaves it, also in a file the open made.
      slots.get(slot).created = false;
      return 0;
    },
    fileRelease: function (slot) {
      slots.delete(slot);
      return 0;
    },
    fileDiscard: function (slot) {
      const file = slots.get(slot);
      slots.delete(slot);
      if (file && file.created) {
        try {
          fs.unlinkSync(file.path);
        } catch (error) {
          // gone already
        }
      }
    },
    exit: function (code) {
      process.exit(code);
    },
  };
})();
