// A tool reads only a regular file no larger than it can use, and says what
// else it was given; a folder argument is checked the other way round.
#include "tools/support/input_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// SetUp makes one entry of each kind in a scratch folder: a small file, a file of exactly BOUND
// bytes, one of BOUND + 1, a folder, a FIFO and a bound Unix socket. The table test gives each of
// these, /dev/zero and a missing name to both input_fault and read_input, and expects the same
// fault text from each. Two more tests check that a sparse file above its bound gets no buffer,
// and that folder_fault reverses the folder check. A last test fixes the wording of quoted and
// size_words.
constexpr uint64_t BOUND = 1000;
// With a bound of 1000, "exact.png" (1000 bytes) is read and "over.png" (1001 bytes) is refused,
// so the bound itself is allowed.
const tools::InputKind IMAGE{"an image file", BOUND};

class InputFile : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(scratch_.path("small.png")) << "12345";
        std::ofstream(scratch_.path("exact.png")) << std::string(BOUND, 'x');
        std::ofstream(scratch_.path("over.png")) << std::string(BOUND + 1, 'x');
        fs::create_directory(scratch_.path("folder"));
        ASSERT_EQ(mkfifo(scratch_.path("pipe").c_str(), 0600), 0);
        // A socket's path must fit sockaddr_un: made in the working folder.
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = scratch_.path("sock");
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        path.copy(address.sun_path, path.size());
        // The socket stays bound for the whole test so that "sock" is a socket on disk. TearDown
        // closes only the descriptor.
        ASSERT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    void TearDown() override { close(socket_); }

    std::string path(const char* name) { return scratch_.path(name); }

    scratch::ScratchDir scratch_{"input_file_"};
    int socket_ = -1;
};

struct Given {
    const char* name;
    const char* file; // in the scratch folder, or an absolute path
    const char* fault;
};

TEST_F(InputFile, EachKindOfFileIsReadOrRefusedByWhatItIs)
{
    const Given CASES[] = {
        {"a small file is read", "small.png", ""},
        {"a file of the bound is read", "exact.png", ""},
        {"one byte more is refused unread", "over.png", "is larger than an image file may be (1000 bytes)"},
        {"a folder", "folder", "is a folder, not an image file"},
        {"a pipe would be waited on for ever", "pipe", "is a pipe (FIFO), not an image file"},
        {"a socket", "sock", "is a socket, not an image file"},
        {"a device would be read without end", "/dev/zero", "is a device, not an image file"},
        {"a missing file", "none.png", "can't be opened: No such file or directory"},
    };
    for (const Given& c : CASES) {
        SCOPED_TRACE(c.name);
        // Only /dev/zero comes as an absolute path; every other name is made under the scratch
        // folder.
        const std::string file = c.file[0] == '/' ? std::string(c.file) : path(c.file);
        EXPECT_EQ(tools::input_fault(file, IMAGE), c.fault);
        // Both outputs are filled with "left over" first, so the checks below show that read_input
        // sets each of them itself. A read leaves fault as "", and a refusal leaves bytes as "".
        std::string bytes = "left over";
        std::string fault = "left over";
        const bool read = tools::read_input(file, IMAGE, bytes, fault);
        EXPECT_EQ(read, std::string(c.fault).empty());
        EXPECT_EQ(fault, c.fault);
        if (read) {
            // A successful read holds the whole file: 5 bytes for small.png and 1000 for
            // exact.png.
            EXPECT_EQ(bytes.size(), fs::file_size(file));
        } else {
            EXPECT_EQ(bytes, "");
        }
    }
}

TEST_F(InputFile, AHugeSparseFileIsRefusedBeforeAByteIsRead)
{
    const tools::InputKind model{"an OBJ model", 64 * tools::MB};
    std::ofstream(path("huge.obj")).close();
    // Resizing an empty file makes it sparse, so it is one byte over the 64 MB bound but costs no
    // disk.
    fs::resize_file(path("huge.obj"), 64 * tools::MB + 1);
    std::vector<uint8_t> bytes;
    std::string fault;
    EXPECT_FALSE(tools::read_input(path("huge.obj"), model, bytes, fault));
    EXPECT_EQ(fault, "is larger than an OBJ model may be (64 MB)");
    // A capacity of 0 shows the refusal came from the file's size alone, before any buffer was
    // reserved or a byte was read.
    EXPECT_EQ(bytes.capacity(), 0u);
}

TEST_F(InputFile, AFolderArgumentMustBeAFolder)
{
    EXPECT_EQ(tools::folder_fault(path("folder")), "");
    EXPECT_EQ(tools::folder_fault(path("small.png")), "is a file, not a folder");
    EXPECT_EQ(tools::folder_fault(path("pipe")), "is a pipe (FIFO), not a folder");
    EXPECT_EQ(tools::folder_fault(path("none")), "can't be opened: No such file or directory");
}

TEST(InputFileWords, FaultsFollowTheQuotedPathAndBoundsReadAsHelpNamesThem)
{
    EXPECT_EQ(tools::quoted("a b/x.png", "is a folder, not an image file"), "'a b/x.png' is a folder, not an image file");
    EXPECT_EQ(tools::size_words(512 * tools::MB), "512 MB");
    EXPECT_EQ(tools::size_words(uint64_t{1} << 30), "1 GiB");
    // 0xFFFFFFFF is one byte short of 2^32 and still reads "4 GiB". Just below, 1000 gets no unit
    // and stays in bytes.
    EXPECT_EQ(tools::size_words(0xFFFFFFFF), "4 GiB");
    EXPECT_EQ(tools::size_words(1000), "1000 bytes");
}

} // namespace
