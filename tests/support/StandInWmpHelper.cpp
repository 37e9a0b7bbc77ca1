// A stand-in for the WMP decoding helper, as a hostile file makes the real one behave: it takes
// a lot of memory and holds it for a while, then says the picture cannot be decoded. Placed
// beside a test or benchmark under the helper's name.
//
//   VANTREL_STANDIN_MB     memory taken and touched (default 1200); when the limit the program
//                          gave the helper refuses it, the stand-in answers at once
//   VANTREL_STANDIN_MS     how long it is held (default 3000)
//   VANTREL_STANDIN_DIR    when set: a file "running-<pid>" lives there while the stand-in runs,
//                          and an empty file "seen-<pid>-<n>" tells how many it saw running
//                          once it held its memory (the helper may not write into files)
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void reply(const char *text) {
    const unsigned length = unsigned(std::strlen(text));
    char head[9] = {'V', 'W', 'M', 'P', 1, char(length & 0xFF), char((length >> 8) & 0xFF), 0, 0};
    if (::write(STDOUT_FILENO, head, sizeof head) < 0 || ::write(STDOUT_FILENO, text, length) < 0)
        std::_Exit(1);
}

int running(const std::string &dir) {
    int n = 0;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            n += std::strncmp(e->d_name, "running-", 8) == 0;
        ::closedir(d);
    }
    return n;
}

}  // namespace

int main() {
    const char *mb = std::getenv("VANTREL_STANDIN_MB");
    const char *ms = std::getenv("VANTREL_STANDIN_MS");
    const char *dirEnv = std::getenv("VANTREL_STANDIN_DIR");
    const size_t bytes = size_t(mb ? std::atoll(mb) : 1200) * 1024 * 1024;
    const int hold = ms ? std::atoi(ms) : 3000;
    std::string mark;
    if (dirEnv) {
        mark = std::string(dirEnv) + "/running-" + std::to_string(::getpid());
        ::close(::open(mark.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    // Reads what it is sent, as the real helper does, so the program is never left writing.
    char block[4096];
    while (::read(STDIN_FILENO, block, sizeof block) > 0) {}
    char *memory = static_cast<char *>(std::malloc(bytes));
    if (memory) {
        for (size_t i = 0; i < bytes; i += 4096)
            memory[i] = char(i);
        if (dirEnv) {
            const std::string seen =
                std::string(dirEnv) + "/seen-" + std::to_string(::getpid()) + "-" + std::to_string(running(dirEnv));
            ::close(::open(seen.c_str(), O_CREAT | O_WRONLY, 0600));
        }
        ::usleep(useconds_t(hold) * 1000);
    }
    if (!mark.empty())
        ::unlink(mark.c_str());
    reply(memory ? "the stand-in decoder held its memory and gave no picture"
                 : "the stand-in decoder was refused its memory");
    std::free(memory);
    return 0;
}
