#include "exit_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace exit_cleanup {

namespace {

// Fixed storage the signal handler can read without allocating.
constexpr int slot_count = 8;
constexpr std::size_t slot_bytes = 4096;
char slot_paths[slot_count][slot_bytes];
Kind slot_kinds[slot_count];
// A slot is taken before its path is made: a taken slot's path may not exist yet, or be one
// just made and still empty.
enum SlotState : int { Free, Taken, Made };
std::atomic<int> slot_state[slot_count];
std::atomic<bool> ending{false};
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

struct linux_dirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // as long as d_reclen says
};

// Only system calls: it runs in a signal handler, while other threads may still write.
void remove_folder_now(const char *folder)
{
    // A worker that looked at closing() just before it was set may still make one more file: a
    // few rounds a little apart let it land and go.
    for (int round = 0; round < 200; ++round) {
        if (round > 0) {
            const timespec pause{0, 2'000'000};
            ::nanosleep(&pause, nullptr);
        }
        const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto *entry = reinterpret_cast<const linux_dirent64 *>(buffer + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    ::unlinkat(fd, name, 0);
            }
        }
        ::close(fd);
        if (::rmdir(folder) == 0 || errno != ENOTEMPTY)
            return;
    }
}

extern "C" void remove_and_end(int signal_number)
{
    ending = true;
    for (int i = 0; i < slot_count; ++i) {
        const int state = slot_state[i].exchange(Free);
        if (slot_kinds[i] == Kind::Folder) {
            if (state == Made)
                remove_folder_now(slot_paths[i]);
            else if (state == Taken)
                ::rmdir(slot_paths[i]); // only ever empty: nothing went in before it was Made
        } else if (state == Made) {
            // Not while only Taken: the name may still be another's, refused by O_EXCL.
            ::unlink(slot_paths[i]);
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (const int signal_number : cleanup_signals) {
        struct sigaction previous;
        if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue; // ignored, as under nohup: it stays so
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        for (const int other : cleanup_signals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

int take(const QByteArray &path, Kind kind)
{
    // The handlers first: a signal at any moment after this finds the path.
    install_handlers();
    if (path.size() >= qsizetype(slot_bytes))
        return -1;
    for (int i = 0; i < slot_count; ++i) {
        int free = Free;
        if (!slot_state[i].compare_exchange_strong(free, Taken))
            continue;
        slot_kinds[i] = kind;
        std::memcpy(slot_paths[i], path.constData(), std::size_t(path.size()) + 1);
        return i;
    }
    return -1;
}

void made(int slot)
{
    if (slot >= 0)
        slot_state[slot] = Made;
}

void release(int slot)
{
    if (slot >= 0)
        slot_state[slot] = Free;
}

bool closing()
{
    return ending;
}

} // namespace exit_cleanup
