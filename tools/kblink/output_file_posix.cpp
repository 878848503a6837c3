// POSIX: an output path is looked at before anything is written, so that a
// device, a fifo or a socket is written as it is rather than replaced by a
// regular file, and a symbolic link keeps pointing where it did.
#include "output_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "tool_io.h"

namespace KbLinkTool {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit, past which it answers ELOOP

std::string Reason(int error) { return std::string(": ") + std::strerror(error); }

[[noreturn]] void Fail(const std::string& path, int error) { throw IoError("cannot write " + path + Reason(error)); }

// Closes a descriptor once, keeping the first error.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // 0, or the error of close.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0 when all of `text` went out, else the error.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What the path finally names, its links followed.
struct Target {
    std::string path;
    bool exists = false;
    struct stat status {};
};

Target Resolve(const std::string& path) {
    Target target;
    target.path = path;
    for (int links = 0; links <= kMostLinksFollowed; ++links) {
        if (::lstat(target.path.c_str(), &target.status) != 0) {
            if (errno != ENOENT) Fail(path, errno);
            if (links > 0) {
                throw IoError("cannot write " + path + ": it is a symbolic link to " + target.path +
                              ", which does not exist");
            }
            return target;
        }
        if (!S_ISLNK(target.status.st_mode)) {
            target.exists = true;
            return target;
        }
        std::string pointed(static_cast<std::size_t>(target.status.st_size > 0 ? target.status.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(target.path.c_str(), pointed.data(), pointed.size());
        if (length < 0) Fail(path, errno);
        pointed.resize(static_cast<std::size_t>(length));
        target.path = !pointed.empty() && pointed[0] == '/' ? pointed : Folder(target.path) + "/" + pointed;
    }
    Fail(path, ELOOP);
}

// A device or a fifo takes the text as a stream; nothing is created,
// truncated or renamed.
void WriteInPlace(const std::string& path, const Target& target, std::string_view text) {
    Descriptor fd(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) Fail(path, errno);
    if (const int error = WriteAll(fd.get(), text)) Fail(path, error);
    if (const int error = fd.Close()) Fail(path, error);
}

// A socket cannot be opened as a file: the text goes to whoever listens on it.
void WriteToSocket(const std::string& path, const Target& target, std::string_view text) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target.path.size() >= sizeof address.sun_path) Fail(path, ENAMETOOLONG);
    std::memcpy(address.sun_path, target.path.c_str(), target.path.size() + 1);
    int error = 0;
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        Descriptor fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) Fail(path, errno);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            error = errno;
            if (error == EPROTOTYPE) continue;  // a datagram socket
            Fail(path, error);
        }
        if ((error = WriteAll(fd.get(), text)) != 0 || (error = fd.Close()) != 0) Fail(path, error);
        return;
    }
    Fail(path, error);
}

// A new file beside the target, in the same folder so that the rename that
// puts it in place never crosses file systems.
std::string CreateBeside(const Target& target, int& fd, const std::string& path) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = target.path + ".kblink-" + std::to_string(random()) + ".tmp";
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return candidate;
        if (errno != EEXIST) Fail(path, errno);
    }
    throw IoError("cannot find a free temporary name beside " + target.path);
}

// The text replaces the regular file (or makes it) once it is written whole,
// with the old file's permissions and, where allowed, its owner.
void ReplaceFile(const std::string& path, const Target& target, std::string_view text) {
    int raw = -1;
    const std::string temporary = CreateBeside(target, raw, path);
    Descriptor fd(raw);
    int error = WriteAll(fd.get(), text);
    if (error == 0 && target.exists) {
        if (::fchmod(fd.get(), target.status.st_mode & 07777) != 0) error = errno;
        // Only root may give a file away; anyone else keeps it as their own.
        if (error == 0 && ::fchown(fd.get(), target.status.st_uid, target.status.st_gid) != 0 && errno != EPERM) {
            error = errno;
        }
    }
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    if (const int closeError = fd.Close(); error == 0) error = closeError;
    if (error == 0 && ::rename(temporary.c_str(), target.path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        Fail(path, error);
    }
}

}  // namespace

void WriteOutputFile(const std::string& path, std::string_view text) {
    const Target target = Resolve(path);
    const mode_t type = target.status.st_mode & S_IFMT;
    if (!target.exists || type == S_IFREG) {
        ReplaceFile(path, target, text);
    } else if (type == S_IFDIR) {
        throw IoError("cannot write " + path + ": it is a folder");
    } else if (type == S_IFSOCK) {
        WriteToSocket(path, target, text);
    } else {
        WriteInPlace(path, target, text);
    }
}

}  // namespace KbLinkTool
