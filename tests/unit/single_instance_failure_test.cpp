// What the operator is told when the single-instance lock cannot be taken: another copy only
// when the lock is held; otherwise which object failed, why, and how to mend it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/startup.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/single_instance.h"

namespace talvane {
namespace {

// The uid the tests switch to or give files to; they expect the system to name it "nobody", so a
// host without that account fails them.
constexpr uid_t kNobody = 65534;
// Every message shown in a box ends with this tail; without a box the tail is "\n\nThis copy
// exits", as the next-but-one test shows.
const std::string kExits = "\n\nThis copy will exit when you click OK";

// Only EWOULDBLOCK (the lock is held) gives the another-copy text, whoever owns the object. Every
// other error names the path. A known owner replaces the strerror reason and adds "(left by a run
// as that user)". EMFILE gets no remove line, since removing the file would not help.
TEST(SingleInstanceFailureText, AnotherCopyOnlyWhenTheLockIsHeld) {
    // The path is only echoed into the text; nothing here touches the file.
    const std::string path = "/dev/shm/ns.Talvane_SingleInstanceChecker";
    const struct {
        int error;
        std::optional<std::string> owner;
        std::string text;
    } cases[] = {
        {EWOULDBLOCK, std::nullopt, "Another copy of Talvane is already running" + kExits},
        {EWOULDBLOCK, "talvane", "Another copy of Talvane is already running" + kExits},
        {EACCES, "root",
         "Unable to take the single-instance lock " + path + ": it belongs to user root\nRemove " + path +
             " (left by a run as that user) and start Talvane again" + kExits},
        {EISDIR, std::nullopt,
         "Unable to take the single-instance lock " + path + ": " + std::strerror(EISDIR) + "\nRemove " + path +
             " and start Talvane again" + kExits},
        {EACCES, std::nullopt,
         "Unable to take the single-instance lock " + path + ": " + std::strerror(EACCES) + "\nRemove " + path +
             " and start Talvane again" + kExits},
        {EMFILE, std::nullopt, "Unable to take the single-instance lock " + path + ": " + std::strerror(EMFILE) + kExits},
    };
    // The three-argument form uses the default remedy (remove the object) and the boxed tail; the
    // errno value labels any failing case.
    for (const auto& c : cases) EXPECT_EQ(SingleInstanceFailureText(c.error, path, c.owner), c.text) << c.error;
}

TEST(SingleInstanceFailureText, WithoutABoxNoButtonIsNamed) {
    // With false as the last argument there is no box, so no OK button is named.
    EXPECT_EQ(SingleInstanceFailureText(EWOULDBLOCK, "lock", std::nullopt, LockRemedy::RemoveObject, false),
              "Another copy of Talvane is already running\n\nThis copy exits");
}

// A named mutex (Windows) cannot be removed: the operator is told to end its holder instead.
// An abstract socket that cannot be made (Linux) is the system's failure: nothing to remove.
TEST(SingleInstanceFailureText, AnObjectThatCannotBeRemovedIsNotToldToBeRemoved) {
    const std::string mutex = "mutex \"Talvane_SingleInstanceChecker\"";
    // A held lock reads the same whatever the remedy.
    EXPECT_EQ(SingleInstanceFailureText(EWOULDBLOCK, mutex, std::nullopt, LockRemedy::EndHolder),
              "Another copy of Talvane is already running" + kExits);
    // EndHolder swaps the remove line for an end-the-holder line; the reason is still the strerror
    // text.
    EXPECT_EQ(SingleInstanceFailureText(EACCES, mutex, std::nullopt, LockRemedy::EndHolder),
              "Unable to take the single-instance lock " + mutex + ": " + std::strerror(EACCES) +
                  "\nEnd the program that holds it and start Talvane again" + kExits);
    const std::string socket = "@ns.Talvane_SingleInstanceChecker";
    // LockRemedy::None adds no remedy line at all.
    EXPECT_EQ(SingleInstanceFailureText(EACCES, socket, std::nullopt, LockRemedy::None),
              "Unable to take the single-instance lock " + socket + ": " + std::strerror(EACCES) + kExits);
}

// The service account meets the lock a run as root left behind.
TEST(SingleInstanceFailureText, ALockLeftByAnotherUserIsNamedWithItsOwner) {
    // Becoming another user with setresuid needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
    const std::string name = "Talvane_SingleInstanceChecker";
    const std::string path = shmFilePath(name);
    {
        // The lock is released when this block ends, but its file stays behind, owned by root, for
        // the child to meet.
        SingleInstanceLock asRoot;
        ASSERT_TRUE(asRoot.acquire(name)) << std::strerror(asRoot.error());
    }
    // Root's own object is not foreign, so no owner is reported.
    EXPECT_EQ(foreignOwner(path), std::nullopt) << "this user's own";
    // The identity change happens only in the child, so the parent stays root and can remove the
    // file afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        // The group goes first: once the uid is no longer root, setresgid would be refused. Each
        // failing step exits with its own code, and _exit skips the test framework's exit handlers
        // in the forked copy.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(10);
        SingleInstanceLock mine;
        if (mine.acquire(name)) ::_exit(1);
        if (mine.error() != EACCES) ::_exit(2);
        if (foreignOwner(path) != "root") ::_exit(3);
        // rfind with position 0 is a prefix test: only the first line of the message is checked.
        const std::string text = SingleInstanceFailureText(mine.error(), path, foreignOwner(path));
        ::_exit(text.rfind("Unable to take the single-instance lock " + path + ": it belongs to user root\n", 0) == 0
                    ? 0
                    : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // Any nonzero code, or death by the alarm, fails here.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove(path);
}

TEST(ForeignOwner, NamesTheOwnerOfAnotherUsersObjectOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    const std::string path = shmFilePath("owner-probe");
    // O_EXCL makes the test fail rather than reuse a probe file left by an earlier run.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(foreignOwner(path), std::nullopt);
    ASSERT_EQ(::fchown(fd, kNobody, kNobody), 0);
    // An owner with an account is given by name.
    EXPECT_EQ(foreignOwner(path), "nobody");
    ASSERT_EQ(::fchown(fd, 54321, 54321), 0);
    // A uid with no account is shown as "uid" and its number.
    EXPECT_EQ(foreignOwner(path), "uid 54321");
    ::close(fd);
    std::filesystem::remove(path);
    // A missing object has no owner either.
    EXPECT_EQ(foreignOwner(path), std::nullopt) << "no object";
}

}  // namespace
}  // namespace talvane

namespace talvane {
namespace {

// Each named object that cannot be had is told with its file, why, and what mends it.
TEST(NamedObjectProblem, NamesTheObjectWhyAndWhatToDo) {
    const std::string name = "problem-probe";
    const std::string path = shmFilePath(name);
    const std::string object = "Talvane's event " + path;
    const struct {
        int error;
        std::string text;
    } cases[] = {
        {ETIMEDOUT, object + " was never made ready by its creator: remove it and start Talvane again"},
        {EISDIR, object + " cannot be used: " + std::strerror(EISDIR) + ": remove it and start Talvane again"},
        {EACCES, object + " cannot be used: " + std::strerror(EACCES) + ": remove it and start Talvane again"},
        {EINVAL, object + " cannot be used: " + std::strerror(EINVAL) + ": remove it and start Talvane again"},
        {EMFILE, object + " cannot be used: " + std::strerror(EMFILE)},
    };
    // ETIMEDOUT has its own wording. EMFILE, as for the lock, gets no remove advice.
    for (const auto& c : cases) EXPECT_EQ(namedObjectProblem("Talvane's event", name, c.error, "Talvane"), c.text);

    // The table above runs for any user; giving the file to another user needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::fchown(fd, kNobody, kNobody), 0);
    ::close(fd);
    // Whatever the error, another user's object is told by its owner.
    EXPECT_EQ(namedObjectProblem("The debug area", name, EACCES, "talvane-peer"),
              "The debug area " + path +
                  " belongs to user nobody: remove it if a run as that user left it behind, or run talvane-peer as "
                  "nobody");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace talvane
