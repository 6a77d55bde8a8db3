// The text files' portable life cycle, on a host of the test's own that
// records each call and answers with the errors a case gives it: the DOS
// name read into drive and path and given to the host, the 128-byte blocks, the staged text that
// the commit gets, the pending error, the slots, and which of commit, release and discard each way
// of ending calls.
#include "dos/textfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host.h"

namespace progonka {

// ---------------------------------------------------------------------------
// The recording host

struct HostCall {
  std::string what;  // "open", "block", "commit", "release", "discard"
  std::size_t slot;
  std::string bytes;  // the path, the block or the text
  std::size_t offset;
};

struct RecordingHost {
  bool pathFits = true;  // false: the host's path form cannot hold the name
  // Paths, blocks and texts are copied into the calls, so they can be checked after the file has
  // reused or freed its buffers.
  std::vector<HostCall> calls;
  std::uint16_t openError = 0;
  std::uint16_t blockError = 0;
  std::size_t failingBlock = 0;  // the first block (counted from 1) that fails; 0: none
  std::uint16_t commitError = 0;
  std::uint16_t releaseError = 0;
  std::size_t blocks = 0;
};

// Global because the host functions are free functions without a context argument; SetUp replaces
// it before each test.
RecordingHost host;

// The path is the name as read: its drive, a colon, the part below it.
bool hostPath(const DosName& name, HostPath& out) {
  const std::string path =
      (name.drive != '\0' ? std::string(1, name.drive) + ":" : "") + std::string(name.below);
  if (!host.pathFits || path.size() >= out.size()) {
    out[0] = '\0';
    return false;
  }
  path.copy(out.data(), path.size());
  out[path.size()] = '\0';
  return true;
}

std::uint16_t hostOpenTarget(std::size_t slot, const HostChar* path) {
  host.calls.push_back({"open", slot, path, 0});
  return host.openError;
}

std::uint16_t hostWriteBlock(std::size_t slot, const std::uint8_t* data, std::size_t length,
                             std::size_t offset) {
  host.calls.push_back({"block", slot, {data, data + length}, offset});
  ++host.blocks;
  return host.failingBlock != 0 && host.blocks >= host.failingBlock ? host.blockError : 0;
}

std::uint16_t hostCommit(std::size_t slot, const std::uint8_t* data, std::size_t length) {
  host.calls.push_back({"commit", slot, {data, data + length}, 0});
  return host.commitError;
}

std::uint16_t hostRelease(std::size_t slot) {
  host.calls.push_back({"release", slot, "", 0});
  return host.releaseError;
}

// Has no result, so a discard cannot change the pending error through its answer.
void hostDiscard(std::size_t slot) {
  host.calls.push_back({"discard", slot, "", 0});
}

namespace {

// The names of the calls made, in order.
std::vector<std::string> callNames() {
  std::vector<std::string> names;
  for (const auto& call : host.calls) {
    names.push_back(call.what);
  }
  return names;
}

using Names = std::vector<std::string>;

class TextFileLife : public ::testing::Test {
 protected:
  void SetUp() override {
    host = RecordingHost{};
    ioResult = 0;
  }
  void TearDown() override {
    discardUnfinishedFiles();
    ioResult = 0;
  }
  // Opens `file` as the result file.
  static void open(TextFile& file) {
    assignTextFile(file, "D:\\result.txt");
    rewriteTextFile(file);
  }
};

// ---------------------------------------------------------------------------
// DOS names

struct NameCase {
  const char* dosName;
  char drive;
  const char* below;
};

TEST_F(TextFileLife, DosNamesAreReadIntoDriveAndPath) {
  const std::array cases{
      NameCase{"D:\\result.txt", 'D', "result.txt"},
      NameCase{"d:\\result.txt", 'D', "result.txt"},
      NameCase{"D:\\dir\\sub\\Name.TXT", 'D', "dir\\sub\\Name.TXT"},
      NameCase{"D:result.txt", 'D', "result.txt"},
      NameCase{"D:\\\\a", 'D', "a"},
      NameCase{"D:\\a\\\\b", 'D', "a\\\\b"},
      NameCase{"D:", 'D', ""},
      NameCase{"result.txt", '\0', "result.txt"},
      NameCase{"\\top\\name", '\0', "\\top\\name"},
      NameCase{"1:\\x", '\0', "1:\\x"},
      NameCase{"\xA6:\\x", '\0', "\xA6:\\x"},
      NameCase{"", '\0', ""},
  };
  for (const auto& c : cases) {
    const DosName name = dosNameOf(c.dosName);
    EXPECT_EQ(name.drive, c.drive) << c.dosName;
    EXPECT_EQ(name.below, c.below) << c.dosName;
    EXPECT_EQ(name.whole, c.dosName);
  }
  // The host gets the name as read, once, at the open.
  TextFile file;
  assignTextFile(file, "d:\\dir\\x.txt");
  rewriteTextFile(file);
  ASSERT_EQ(callNames(), (Names{"open"}));
  EXPECT_EQ(host.calls[0].bytes, "D:dir\\x.txt");
  closeTextFile(file);
}

TEST_F(TextFileLife, ANameTheHostCannotHoldIsPathNotFoundWithoutAnOpen) {
  host.pathFits = false;
  TextFile file;
  open(file);
  EXPECT_EQ(ioResult, 3);
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_TRUE(host.calls.empty());

  host.pathFits = true;
  ioResult = 0;
  assignTextFile(file, "");  // names nothing
  rewriteTextFile(file);
  EXPECT_EQ(ioResult, 3);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(TextFileLife, AssignKeepsAtMost79Bytes) {
  TextFile file;
  // 86 bytes, of which the first 79 stay: the 70 letters and "012345678".
  const std::string longName = std::string(70, 'a') + "0123456789ABCDEF";
  assignTextFile(file, longName);
  EXPECT_EQ(file.nameLength, 79);
  EXPECT_EQ(std::string(file.name.data(), file.nameLength), longName.substr(0, 79));
  EXPECT_EQ(file.mode, FileMode::closed);
  rewriteTextFile(file);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].bytes, longName.substr(0, 79));  // the cut name goes to the host
  closeTextFile(file);
}

// ---------------------------------------------------------------------------
// Blocks, the commit and the ways of ending

TEST_F(TextFileLife, BlocksOf128BytesThenTheWholeTextAtTheClose) {
  TextFile file;
  open(file);
  ASSERT_EQ(ioResult, 0);
  ASSERT_EQ(file.mode, FileMode::output);
  EXPECT_EQ(callNames(), (Names{"open"}));
  EXPECT_EQ(host.calls[0].bytes, "D:result.txt");

  std::string expected;
  writeText(file, "abc");
  writeLineEnd(file);  // a line end forces no write
  writeText(file, std::string(122, 'x'));
  expected = "abc\r\n" + std::string(122, 'x');
  EXPECT_EQ(callNames(), (Names{"open"}));
  writeLineEnd(file);  // the CR fills the block, the LF stays
  expected += "\r\n";
  ASSERT_EQ(callNames(), (Names{"open", "block"}));
  EXPECT_EQ(host.calls[1].bytes, expected.substr(0, 128));
  EXPECT_EQ(host.calls[1].offset, 0u);
  EXPECT_EQ(file.count, 1);
  writeText(file, std::string(300, 'y'));  // two more blocks, 45 bytes pending
  expected += std::string(300, 'y');
  ASSERT_EQ(callNames(), (Names{"open", "block", "block", "block"}));
  EXPECT_EQ(host.calls[3].bytes, expected.substr(256, 128));
  EXPECT_EQ(host.calls[3].offset, 256u);
  EXPECT_EQ(file.count, 45);

  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(file.mode, FileMode::closed);
  EXPECT_EQ(file.handle, -1);
  ASSERT_EQ(callNames(), (Names{"open", "block", "block", "block", "block", "commit", "release"}));
  EXPECT_EQ(host.calls[4].bytes, expected.substr(384));  // the rest, as a last block
  EXPECT_EQ(host.calls[4].offset, 384u);
  EXPECT_EQ(host.calls[5].bytes, expected);  // the whole text
  for (const auto& call : host.calls) {
    EXPECT_EQ(call.slot, 0u) << call.what;
  }
}

TEST_F(TextFileLife, AnEmptyTextIsCommittedWithoutABlock) {
  TextFile file;
  open(file);
  closeTextFile(file);
  EXPECT_EQ(ioResult, 0);
  EXPECT_EQ(callNames(), (Names{"open", "commit", "release"}));
  EXPECT_EQ(host.calls[1].bytes, "");
}

// The host's answers for one life of a file, with the error that must be left and the exact calls
// in order.
struct EndingCase {
  const char* name;
  std::uint16_t openError, blockError, commitError, releaseError;
  std::size_t bytes;            // written before the close
  std::uint16_t pendingBefore;  // an error already pending before the close, 0: none
  std::uint16_t expected;
  Names calls;
};

TEST_F(TextFileLife, EachWayOfEndingCallsTheHostOnce) {
  // 200 bytes make one block of 128 while writing and one of 72 at the close. A refused block or
  // an error pending before the close leads to a discard without a commit, so the 72 bytes are not
  // written then. A refused commit is followed by a discard, but a refused release is not, since
  // the text is already committed.
  const std::array cases{
      EndingCase{"a complete text",
                 0,
                 0,
                 0,
                 0,
                 200,
                 0,
                 0,
                 {"open", "block", "block", "commit", "release"}},
      EndingCase{"refused at the open", 5, 0, 0, 0, 200, 0, 5, {"open"}},
      EndingCase{"a refused block", 0, 162, 0, 0, 300, 0, 162, {"open", "block", "discard"}},
      EndingCase{"a refused commit",
                 0,
                 0,
                 101,
                 0,
                 200,
                 0,
                 101,
                 {"open", "block", "block", "commit", "discard"}},
      EndingCase{"a refused release",
                 0,
                 0,
                 0,
                 162,
                 200,
                 0,
                 162,
                 {"open", "block", "block", "commit", "release"}},
      EndingCase{"an error pending from elsewhere",
                 0,
                 0,
                 0,
                 0,
                 200,
                 152,
                 152,
                 {"open", "block", "discard"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    host.openError = c.openError;
    host.blockError = c.blockError;
    // Without a block error no block is set to fail; otherwise the first one is.
    host.failingBlock = c.blockError != 0 ? 1 : 0;
    host.commitError = c.commitError;
    host.releaseError = c.releaseError;
    ioResult = 0;
    TextFile file;
    open(file);
    EXPECT_EQ(file.mode, c.openError == 0 ? FileMode::output : FileMode::closed);
    // After a refused open this write must leave the open's error as it is: 5 is expected, not the
    // 103 of a closed file.
    writeText(file, std::string(c.bytes, 'n'));
    if (c.pendingBefore != 0) {
      // Set after the write, so the first block has already gone out and the close alone meets the
      // error.
      ioResult = c.pendingBefore;
    }
    if (c.openError == 0) {
      closeTextFile(file);
    }
    EXPECT_EQ(ioResult, c.expected);
    EXPECT_EQ(file.mode, FileMode::closed);
    EXPECT_EQ(file.handle, -1);
    EXPECT_EQ(callNames(), c.calls);
    // The slot is free again.
    ioResult = 0;
    host = RecordingHost{};
    // A second file shows that the slot was given back: a slot still held would move this open to
    // slot 1.
    TextFile next;
    open(next);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls[0].slot, 0u);
    // Frees the slot for the next case. Whatever error the close after it leaves is cleared at the
    // start of that case.
    discardUnfinishedFiles();
    closeTextFile(next);
  }
}

TEST_F(TextFileLife, ABlockErrorComesAfterThatBlockAndStopsTheWrites) {
  host.blockError = 101;
  host.failingBlock = 2;
  TextFile file;
  open(file);
  // One block of 128 goes out and 72 bytes stay pending, so the 56 bytes of the next write fill
  // the second block exactly. It goes out in that same write and does not wait for a further byte.
  writeText(file, std::string(200, 'a'));
  EXPECT_EQ(ioResult, 0);  // one block, accepted
  writeText(file, std::string(56, 'b'));
  EXPECT_EQ(ioResult, 101);  // the second block, refused at once
  // With an error pending, writes are dropped: these 300 bytes would otherwise have made two more
  // host calls.
  writeText(file, std::string(300, 'c'));
  writeLineEnd(file);
  EXPECT_EQ(callNames(), (Names{"open", "block", "block"}));
  closeTextFile(file);
  EXPECT_EQ(ioResult, 101);  // the first error is kept
  EXPECT_EQ(callNames(), (Names{"open", "block", "block", "discard"}));
}

TEST_F(TextFileLife, OperationsOnAClosedFileReport103) {
  TextFile file;
  assignTextFile(file, "D:\\result.txt");
  writeText(file, "x");
  EXPECT_EQ(ioResult, 103);
  // The first error is kept, so without this reset the close would show the 103 of the write and
  // prove nothing.
  ioResult = 0;
  closeTextFile(file);
  EXPECT_EQ(ioResult, 103);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(TextFileLife, ATextLongerThanTheStagingRoomIsADiskFull) {
  TextFile file;
  open(file);
  // Filling the room to its last byte is still allowed.
  writeText(file, std::string(kStagingCapacity, 's'));
  EXPECT_EQ(ioResult, 0);
  // 128 more bytes complete a further block. The host answers 0 to every block here, so the 101
  // comes from the text file's own check.
  writeText(file, std::string(128, 't'));
  EXPECT_EQ(ioResult, 101);
  EXPECT_EQ(host.blocks, kStagingCapacity / 128);  // the block that does not fit is not given
  closeTextFile(file);
  EXPECT_EQ(callNames().back(), "discard");
}

TEST_F(TextFileLife, SlotsAreSharedOutAndAFifthFileIsTooMany) {
  // One file more than there are slots.
  std::array<TextFile, kMaxOpenFiles + 1> files{};
  for (std::size_t i = 0; i < kMaxOpenFiles; ++i) {
    open(files[i]);
    // The handle is the slot's index, and free slots are given out from 0 upwards.
    EXPECT_EQ(files[i].handle, static_cast<int>(i));
  }
  EXPECT_EQ(ioResult, 0);
  open(files[kMaxOpenFiles]);
  EXPECT_EQ(ioResult, 4);
  EXPECT_EQ(files[kMaxOpenFiles].mode, FileMode::closed);
  EXPECT_EQ(host.calls.size(), kMaxOpenFiles);  // the fifth never reaches the host
  // The error 4 of the refused open would make the writes below be dropped.
  ioResult = 0;
  // A full block reaches the host at once and so shows its slot; a shorter text would stay
  // pending.
  writeText(files[1], std::string(128, '1'));
  writeText(files[2], std::string(128, '2'));
  ASSERT_EQ(host.calls.size(), kMaxOpenFiles + 2);
  EXPECT_EQ(host.calls[kMaxOpenFiles].slot, 1u);
  EXPECT_EQ(host.calls[kMaxOpenFiles + 1].slot, 2u);
  host.calls.clear();
  discardUnfinishedFiles();  // what a stop runs
  // The count constructor: one "discard" for each open file.
  Names discards(kMaxOpenFiles, "discard");
  EXPECT_EQ(callNames(), discards);
  for (auto& file : files) {
    if (file.mode == FileMode::output) {
      ioResult = 162;  // as the stop leaves it
      closeTextFile(file);
    }
  }
}

TEST_F(TextFileLife, ReopeningCommitsTheOpenTextAndAssigningAnewDiscardsIt) {
  TextFile file;
  open(file);
  writeText(file, "first");
  // The close inside the rewrite writes the 5 pending bytes as a short block and commits them
  // before the new open.
  rewriteTextFile(file);  // an open file is closed first
  EXPECT_EQ(callNames(), (Names{"open", "block", "commit", "release", "open"}));
  host.calls.clear();
  // Unlike the reopening above, a new name drops the open text: a discard and no commit.
  assignTextFile(file, "D:\\other.txt");  // forgets the open file
  rewriteTextFile(file);
  EXPECT_EQ(callNames(), (Names{"discard", "open"}));
  closeTextFile(file);
}

}  // namespace
}  // namespace progonka
