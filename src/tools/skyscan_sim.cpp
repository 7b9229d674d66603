// skyscan-sim: a SkyScan pointing head (SmartMotor pair or SkyScan4) on a pseudo-terminal,
// with motion times, EEPROM and fault switches. See --help.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/skyscan_options.h"
#include "sim/skyscan_pty.h"

using namespace talvane;

namespace {

// Makes PATH a symbolic link to the device; an old link there (a previous run) is replaced,
// anything else is left alone.
bool makeLink(const std::string& path, const std::string& device) {
    // lstat looks at the link itself, so an old link whose device is gone still counts as a link
    // and is replaced.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "skyscan-sim: %s exists and is not a symbolic link\n", path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(device.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "skyscan-sim: symlink %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only while it still points at our device.
void removeLink(const std::string& path, const std::string& device) {
    // readlink does not end the text with a NUL, so one byte is kept for it; a target of 511 bytes
    // or more comes back cut short, never matches, and the link stays.
    char target[512];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (device == target) unlink(path.c_str());
}

struct ControlFifo {
    int readFd = -1;
    int keepFd = -1;  // our own writer, so that a writer closing never reads as end of file
    bool created = false;
    // Bytes read after the last newline, kept until a later read completes the line.
    std::string pending;
};

bool openFifo(const std::string& path, ControlFifo& fifo) {
    // An existing FIFO is reused, but created stays false, so only a FIFO made here is unlinked at
    // exit.
    if (mkfifo(path.c_str(), 0600) == 0) {
        fifo.created = true;
    } else if (errno != EEXIST) {
        std::fprintf(stderr, "skyscan-sim: mkfifo %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::fprintf(stderr, "skyscan-sim: %s is not a FIFO\n", path.c_str());
        return false;
    }
    // The read end opens first: with O_NONBLOCK it opens at once without a writer, and the write
    // end's non-blocking open then succeeds because a reader exists.
    fifo.readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    fifo.keepFd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo.readFd < 0 || fifo.keepFd < 0) {
        std::fprintf(stderr, "skyscan-sim: open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void readControl(ControlFifo& fifo, SkyScanServer& server) {
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fifo.readFd, buffer, sizeof buffer)) > 0) fifo.pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t eol = 0;
    while ((eol = fifo.pending.find('\n')) != std::string::npos) {
        const std::string line = fifo.pending.substr(0, eol);
        fifo.pending.erase(0, eol + 1);
        const std::string complaint = server.control(line);
        if (!complaint.empty()) std::fprintf(stderr, "skyscan-sim: control \"%s\": %s\n", line.c_str(), complaint.c_str());
    }
    // A partial line over 4096 bytes is dropped, so a writer that never sends a newline cannot
    // grow the buffer without end.
    if (fifo.pending.size() > 4096) fifo.pending.clear();  // no newline in sight: not a command
}

}  // namespace

int main(int argc, char** argv) {
    const SkyScanSimCommandLine cl = parseSkyScanSimArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (cl.help) {
        std::fputs(kSkyScanSimHelp, stdout);
        return 0;
    }
    if (!cl.error.empty()) {
        std::fprintf(stderr, "skyscan-sim: %s (see --help)\n", cl.error.c_str());
        return 2;
    }

    // Signals are taken by the main loop only, never by the serving thread.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    // Blocked before the server is built or started, so threads it starts inherit the mask and
    // these signals reach only sigFd.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a closed reader then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &signals, SFD_CLOEXEC);

    SkyScanServer server(cl.options);
    // The server's own error is reported first; signalfd failure is named only when the server is
    // fine.
    if (!server.ok() || sigFd < 0) {
        std::fprintf(stderr, "skyscan-sim: %s\n", server.ok() ? "signalfd failed" : server.error().c_str());
        return 1;
    }
    if (cl.verbose)
        server.withSimulator([](SkyScanSimulator& sim, std::int64_t) {
            sim.setTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        });
    const std::string device = server.deviceName();
    if (!cl.link.empty() && !makeLink(cl.link, device)) return 1;
    ControlFifo fifo;
    if (!cl.control.empty() && !openFifo(cl.control, fifo)) {
        // The link made just before is undone so a failed start leaves nothing behind.
        if (!cl.link.empty()) removeLink(cl.link, device);
        return 1;
    }

    server.start();
    // The device path is printed only after start, on its own line, and flushed so a script
    // reading through a pipe gets it at once.
    std::printf("%s\n", device.c_str());
    std::fflush(stdout);

    bool running = true;
    while (running) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {fifo.readFd, POLLIN, 0}};
        // Without a control FIFO only the signal entry is polled.
        const int r = poll(fds, fifo.readFd >= 0 ? 2 : 1, -1);
        if (r < 0 && errno != EINTR) break;
        // With no time limit r is 0 only after EINTR, which also just retries.
        if (r <= 0) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // A short read of the signalfd is ignored.
            if (read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1)
                    server.withSimulator([](SkyScanSimulator& sim, std::int64_t) {
                        sim.faults().silent = !sim.faults().silent;
                    });
                else if (info.ssi_signo == SIGUSR2)
                    server.withSimulator([](SkyScanSimulator& sim, std::int64_t) {
                        // faultMotors toggles between 0 and 3 on each SIGUSR2, as silent does on
                        // each SIGUSR1.
                        sim.faults().faultMotors = sim.faults().faultMotors == 0 ? 3 : 0;
                    });
                else
                    running = false;
            }
        }
        if (fifo.readFd >= 0 && (fds[1].revents & POLLIN) != 0) readControl(fifo, server);
    }

    // The server is stopped before the link and FIFO are removed.
    server.stop();
    if (!cl.link.empty()) removeLink(cl.link, device);
    if (fifo.created) unlink(cl.control.c_str());
    return 0;
}
