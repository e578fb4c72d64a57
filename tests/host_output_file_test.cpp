// Output files: never onto a disk image (by any name), whole or not at all,
// and streams such as pipes written directly without waiting for a reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output/output_file.h"
#include "tests/harddisk_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

size_t EntriesIn(const std::string& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct Protected : ::testing::Test {
  void TearDown() override { host::ForgetProtectedImages(); }
  TempFolder folder;
};

TEST_F(Protected, NoNameOfAnImageTakesAnOutput) {
  const std::string image = folder.File("c.img");
  Put(image, "the disk");
  fs::create_directory(folder.File("sub"));
  fs::create_symlink("c.img", folder.File("link.img"));
  fs::create_symlink("link.img", folder.File("link2.img"));
  fs::create_hard_link(image, folder.File("hard.img"));
  const std::string later = folder.File("new.img");  // created after the outputs are checked
  fs::create_symlink("new.img", folder.File("to-new.img"));
  host::ProtectImage(image);
  host::ProtectImage(later);
  const struct {
    std::string path;
    const char* names;
  } cases[] = {
      {image, "c.img"},
      {folder.File("sub/../c.img"), "c.img"},
      {folder.File("link.img"), "c.img"},
      {folder.File("link2.img"), "c.img"},
      {folder.File("hard.img"), "c.img"},
      {later, "new.img"},
      {folder.File("to-new.img"), "new.img"},
      {folder.File("sub/../new.img"), "new.img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(host::CheckOutputPath(c.path, &error));
    EXPECT_FALSE(host::WriteOutputFile(c.path, "text", &error));
    EXPECT_NE(error.find("it is the disk image"), std::string::npos) << error;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
  EXPECT_EQ(Slurp(image), "the disk");
  EXPECT_FALSE(fs::exists(later));
  std::string error;
  EXPECT_TRUE(host::WriteOutputFile(folder.File("other.txt"), "text", &error)) << error;
}

// Any KORVALIN image, not only this run's, keeps its place: found by its
// magic whatever else its header holds, or by the lock of a process that
// holds it; the check is made when the output is opened and again when it
// takes the target's place.
TEST_F(Protected, NoOutputReplacesAnyImageOrAFileAnotherProcessHoldsLocked) {
  const std::string image = MakeImage(folder, "other.img", "at-mfm");
  const std::string torso = folder.File("torso.img");  // the magic and nothing after it
  Put(torso, std::string("KORVALIN-DISK\r\n\x1a", 16));
  const std::string locked = folder.File("locked.dat");
  Put(locked, "held");
  fs::create_symlink("other.img", folder.File("link.img"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(locked.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &l) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const struct {
    std::string path, says;
  } cases[] = {
      {image, "it is a KORVALIN disk image: remove it first if you mean to replace it"},
      {torso, "it is a KORVALIN disk image"},
      {folder.File("link.img"), image + " is a KORVALIN disk image"},
      {locked, "it is locked by process " + std::to_string(holder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (host::OutputTarget target : {host::OutputTarget::Any, host::OutputTarget::RegularOnly}) {
      std::string error;
      EXPECT_FALSE(host::WriteOutputFile(c.path, "text", &error, target));
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Slurp(locked), "held");
  EXPECT_EQ(Slurp(torso).size(), 16u);
  std::string error;
  EXPECT_TRUE(pc::DiskImage::Open(image, &error)) << error;

  // An image that takes the target's name while the output is being written.
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old file" : "a new name");
    const std::string target = folder.File(existed ? "old.txt" : "new.txt");
    if (existed) Put(target, "old");
    host::OutputFile out;
    ASSERT_TRUE(out.Open(target, &error)) << error;
    ASSERT_TRUE(out.Write("the output", &error)) << error;
    ASSERT_TRUE(pc::DiskImage::Create(target, *pc::FindProfile("at-mfm"), 0, "zero", true, &error)) << error;
    EXPECT_FALSE(out.Commit(&error));
    EXPECT_NE(error.find("it is a KORVALIN disk image"), std::string::npos) << error;
    EXPECT_TRUE(pc::DiskImage::Open(target, &error)) << error;
    fs::remove(target);
  }
  EXPECT_EQ(EntriesIn(folder.Path()), 4u) << "a temporary file stayed";
}

TEST_F(Protected, ALinkToARegularFileIsWrittenThroughAndStaysALink) {
  Put(folder.File("real.txt"), "old");
  fs::create_symlink("real.txt", folder.File("link.txt"));
  std::string error;
  ASSERT_TRUE(host::WriteOutputFile(folder.File("link.txt"), "new", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(folder.File("link.txt")));
  EXPECT_EQ(Slurp(folder.File("real.txt")), "new");
  EXPECT_EQ(EntriesIn(folder.Path()), 2u);
}

TEST_F(Protected, TargetsThatAreNoFileAreRefusedOrWrittenDirectly) {
  fs::create_directory(folder.File("dir"));
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("loop", folder.File("loop"));
  const struct {
    std::string path;
    host::OutputTarget target;
    const char* why;
  } refused[] = {
      {folder.File("dir"), host::OutputTarget::Any, "Is a directory"},
      {folder.File("fifo"), host::OutputTarget::Any, "no process reads from it"},  // at once, no hang
      {folder.File("fifo"), host::OutputTarget::RegularOnly, "not a regular file"},
      {"/dev/null", host::OutputTarget::RegularOnly, "not a regular file"},
      {folder.File("loop"), host::OutputTarget::Any, "Too many levels of symbolic links"},
      {folder.File("missing/x.txt"), host::OutputTarget::Any, "No such file or directory"},
      {"", host::OutputTarget::Any, "needs a name"},
      {"/dev/full", host::OutputTarget::Any, "No space left on device"},  // the host's reason, as it gave it
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(host::WriteOutputFile(c.path, "text", &error, c.target));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }

  // A pipe with a reader, and /dev/fd/N, get the bytes as they are written.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string error;
  ASSERT_TRUE(host::WriteOutputFile("/dev/fd/" + std::to_string(pipe_fds[1]), "through fd", &error)) << error;
  int reader = open(folder.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(host::WriteOutputFile(folder.File("fifo"), "through fifo", &error)) << error;
  char buf[64] = {};
  EXPECT_EQ(std::string(buf, size_t(read(pipe_fds[0], buf, sizeof buf))), "through fd");
  EXPECT_EQ(std::string(buf, size_t(read(reader, buf, sizeof buf))), "through fifo");
  close(reader);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_TRUE(host::WriteOutputFile("/dev/null", "anything", &error)) << error;
}

// A write the host refuses (here `ulimit -f`) names its reason and leaves the
// old file whole and no temporary file beside it.
TEST_F(Protected, AFailedWriteLeavesTheOldFileAndNoTrace) {
  const std::string target = folder.File("out.txt");
  Put(target, "the old contents");
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool ok = host::WriteOutputFile(target, std::string(100000, 'x'), &error);
    _exit(!ok && error.find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Slurp(target), "the old contents");
  EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

// A stream still open when the run ends without destructors (a power failure)
// reaches its file through CommitOpenOutputs, and not before.
TEST_F(Protected, AStreamAppearsOnlyWhenCommitted) {
  const std::string target = folder.File("trace.jsonl");
  Put(target, "last run\n");
  auto out = std::make_unique<host::OutputFile>();
  std::string error;
  ASSERT_TRUE(out->Open(target, &error)) << error;
  std::fputs("{\"t_us\":1}\n", out->Stream());
  std::fflush(out->Stream());
  EXPECT_EQ(Slurp(target), "last run\n");
  host::CommitOpenOutputs();
  EXPECT_EQ(Slurp(target), "{\"t_us\":1}\n");
  EXPECT_FALSE(out->IsOpen());
  out.reset();
  EXPECT_EQ(Slurp(target), "{\"t_us\":1}\n");

  host::OutputFile dropped;
  ASSERT_TRUE(dropped.Open(target, &error)) << error;
  ASSERT_TRUE(dropped.Write("half", &error));
  dropped.Abandon();
  EXPECT_EQ(Slurp(target), "{\"t_us\":1}\n");
  EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

}  // namespace
