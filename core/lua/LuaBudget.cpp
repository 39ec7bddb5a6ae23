/*
 * Limits the time and memory of Lua code and loads chunks as text only. A Budget puts its deadline
 * in thread-local variables, which the count hook and checkBudget() compare with the clock; past
 * it, both end in stop(), which raises a Lua error. Budgets on one thread must end in the reverse
 * order of their creation, as each restores the values it found. The memory limit is separate: a
 * Cap travels with its state as allocator data, from newCappedState() to closeCappedState().
 */
#include "core/lua/LuaBudget.h"

#include <lua.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessaly::lua {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstructionsPerCheck = 1000;

// The deadline of the Lua code running on this thread; max() while none runs.
thread_local Clock::time_point t_deadline = Clock::time_point::max();
// Changed together with t_deadline, so the message names the budget that is in force. t_what is a
// borrowed pointer and must stay valid while its Budget lives.
thread_local int t_milliseconds = 0;
thread_local const char* t_what = "the script";

void budgetHook(lua_State* L, lua_Debug*);

[[noreturn]] void stop(lua_State* L) {
    // From here on check after every instruction: code that catches this error with pcall is
    // stopped again at its next instruction outside the protected call.
    lua_sethook(L, budgetHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s ran longer than %d ms and was stopped", t_what, t_milliseconds);
    std::abort();  // luaL_error does not return
}

void budgetHook(lua_State* L, lua_Debug*) {
    if (Clock::now() > t_deadline) stop(L);
}

// used never exceeds limit, which keeps limit - used in cappedAlloc from wrapping around.
struct Cap {
    std::size_t used = 0;
    std::size_t limit = 0;
};

void* cappedAlloc(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
    auto* cap = static_cast<Cap*>(ud);
    // With no block, oldSize tells the kind of object: nothing was allocated.
    const std::size_t held = ptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(ptr);
        cap->used -= held;
        return nullptr;
    }
    // Only the growth counts: with limit 1000 and used 900, growing a block from 50 to 200 needs
    // 150 and is refused. The old block and the count stay as they are.
    if (newSize > held && newSize - held > cap->limit - cap->used) return nullptr;
    void* block = std::realloc(ptr, newSize);
    if (!block) return nullptr;
    cap->used = cap->used - held + newSize;
    return block;
}

// Called for an error outside any protected call. Lua aborts the process once this returns.
int atPanic(lua_State* L) {
    std::fprintf(stderr, "Lua panic: %s\n", lua_tostring(L, -1));
    return 0;
}

// Lua parses straight from this buffer, and each read overwrites it, so the object must live until
// lua_load returns.
struct FileReader {
    int fd = -1;
    char buffer[4096];
};

const char* readFile(lua_State*, void* data, std::size_t* size) {
    auto* reader = static_cast<FileReader*>(data);
    const ssize_t got = ::read(reader->fd, reader->buffer, sizeof reader->buffer);
    if (got <= 0) {
        *size = 0;
        return nullptr;
    }
    *size = static_cast<std::size_t>(got);
    return reader->buffer;
}

}  // namespace

Budget::Budget(lua_State* L, int milliseconds, const char* what)
    : previousDeadline_(t_deadline), previousMilliseconds_(t_milliseconds), previousWhat_(t_what) {
    // The hook stays on the state after the Budget ends. With no budget left the deadline is
    // max(), which the clock does not pass.
    if (L) lua_sethook(L, budgetHook, LUA_MASKCOUNT, kInstructionsPerCheck);
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // With 100 ms left outside, an inner budget of 500 ms changes nothing, and a stop reports the
    // outer name and time.
    if (deadline < t_deadline) {  // an enclosing budget that ends sooner stays in force
        t_deadline = deadline;
        t_milliseconds = milliseconds;
        t_what = what;
    }
}

Budget::~Budget() {
    t_deadline = previousDeadline_;
    t_milliseconds = previousMilliseconds_;
    t_what = previousWhat_;
}

// Looks at the deadline in force on this thread, which may be that of an enclosing budget.
bool Budget::overran() const { return Clock::now() > t_deadline; }

void checkBudget(lua_State* L) {
    if (Clock::now() > t_deadline) stop(L);
}

int loadText(lua_State* L, const char* text, std::size_t size, const char* chunkName) {
    return luaL_loadbufferx(L, text, size, chunkName, "t");
}

int loadTextFile(lua_State* L, const char* path) {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer. The type is
    // then checked on the descriptor, so the file checked is the file read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        lua_pushfstring(L, "cannot open %s as a regular file", path);
        return LUA_ERRFILE;
    }
    FileReader reader;
    reader.fd = fd;
    // The leading '@' tells Lua that the chunk name is a file name, for its messages.
    const std::string chunkName = std::string("@") + path;
    const int result = lua_load(L, readFile, &reader, chunkName.c_str(), "t");
    ::close(fd);
    return result;
}

int loadTextFileWithin(lua_State* L, const std::string& folder, const std::string& relative) {
    const std::string base = !folder.empty() && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const std::string path = base + "/" + relative;
    char* realFolder = ::realpath(base.c_str(), nullptr);
    const int fd = realFolder ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat info {};
    bool inside = false;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Where the opened file really is: a link among the folders on the way leads elsewhere.
        char opened[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(self.c_str(), opened, sizeof opened);
        // The trailing slash keeps a sibling out: "/a/plug/" is no prefix of "/a/plugins/x.lua".
        const std::string prefix = std::string(realFolder) + "/";
        // readlink cuts a long path without an error, so a completely filled buffer counts as cut
        // off and is refused.
        inside = length > 0 && static_cast<std::size_t>(length) < sizeof opened &&
                 std::string_view(opened, static_cast<std::size_t>(length)).substr(0, prefix.size()) == prefix;
    }
    std::free(realFolder);
    if (!inside) {
        if (fd >= 0) ::close(fd);
        lua_pushfstring(L, "cannot open %s as a regular file inside its folder", path.c_str());
        return LUA_ERRFILE;
    }
    FileReader reader;
    reader.fd = fd;
    const std::string chunkName = "@" + path;
    const int result = lua_load(L, readFile, &reader, chunkName.c_str(), "t");
    ::close(fd);
    return result;
}

lua_State* newCappedState(std::size_t limitBytes) {
    auto* cap = new Cap{0, limitBytes};
    lua_State* L = lua_newstate(cappedAlloc, cap);
    if (!L) {
        delete cap;
        return nullptr;
    }
    lua_atpanic(L, atPanic);
    return L;
}

// Only for states from newCappedState(), since the allocator data is deleted as a Cap. lua_close
// still frees blocks through cappedAlloc, so the Cap has to go last.
void closeCappedState(lua_State* L) {
    if (!L) return;
    void* cap = nullptr;
    lua_getallocf(L, &cap);
    lua_close(L);
    delete static_cast<Cap*>(cap);
}

}  // namespace tessaly::lua
