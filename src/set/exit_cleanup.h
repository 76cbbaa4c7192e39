#ifndef PELLAVO_EXIT_CLEANUP_H
#define PELLAVO_EXIT_CLEANUP_H

#include <QByteArray>

// The half-written output of this process, removed when SIGINT, SIGTERM or SIGHUP ends it: a
// file is unlinked, a folder emptied and removed. A path is registered before it is made, so
// that a signal at any moment finds it; a signal ignored when the first path is registered (as
// under nohup) stays ignored.
namespace exit_cleanup {

enum class Kind { File, Folder };

// Registers path, a native name about to be made. Returns its slot, or -1 when every slot is
// taken or the path is too long: that path then stays behind a signal.
int take(const QByteArray &path, Kind kind);

// The path of slot exists now, made by this process.
void made(int slot);

// The path of slot is no longer removed on a signal. -1 is ignored.
void release(int slot);

// A signal is removing the paths: nothing new is to go into them.
bool closing();

} // namespace exit_cleanup

#endif // PELLAVO_EXIT_CLEANUP_H
