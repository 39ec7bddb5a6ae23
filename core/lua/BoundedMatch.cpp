// string.find, string.match, string.gmatch and string.gsub with the pattern language of Lua 5.2,
// written so that matching checks the running budget as it backtracks: the stock matcher can
// spend exponential time inside one call, where no count hook ever fires.
//
// The code raises Lua errors (longjmp) from deep inside the matcher, so nothing here may own a
// resource with a destructor: plain structs and pointers only.

#include "core/lua/BoundedMatch.h"

#include "core/lua/LuaBudget.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

namespace tessaly::lua {

namespace {

// The size of the capture array in MatchState, so a 33rd capture in one pattern raises an error
// instead of writing past the end.
constexpr int kMaxCaptures = 32;
// Bounds how many calls of match() may be nested and so how much C stack a pattern can use.
// Captures and repetitions nest, plain characters do not.
constexpr int kMaxMatchDepth = 200;
// These two negative values stand in the len field of a capture, where a finished one holds a
// length of zero or more.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Steps of the matcher between two looks at the clock.
constexpr unsigned kStepsPerCheck = 1u << 14;

// The state of one library call, shared by every nested match(). level counts the captures begun
// so far, open or closed, and entries at or above it are stale.
struct MatchState {
    int matchdepth;
    unsigned steps;
    const char* src_init;
    const char* src_end;
    const char* p_end;
    lua_State* L;
    int level;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// The ctype functions take values of unsigned char or EOF only, so a byte such as 0xE9, negative
// where char is signed, has to be widened through here.
unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

// Counts work rather than time, as reading the clock at each step would be slow. The count runs on
// over all start positions of a call, so many short attempts reach the check too.
void step(MatchState* ms) {
    if (++ms->steps % kStepsPerCheck == 0) checkBudget(ms->L);
}

const char* match(MatchState* ms, const char* s, const char* p);

// Turns the digit of a back reference into an index: '1' gives 0. '0' gives -1 and is refused, as
// is a capture that is still open, since its length is not known yet.
int check_capture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// A ')' closes the innermost open capture, hence the search from the top: in "(a(b)c)" the first
// ')' finds index 1, the second skips the closed index 1 and finds 0.
int capture_to_close(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one single-character item, which is where a repetition sign
// would stand. Peeking at p_end itself is allowed because Lua ends its strings with a NUL byte.
const char* classEnd(MatchState* ms, const char* p) {
    switch (*p++) {
    case kEscape:
        if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^') p++;
        // The body runs before the test, so a ']' directly after '[' or '[^' is a member of the
        // set: "[]]" is a complete set that holds ']'.
        do {  // look for a ']'
            if (p == ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->p_end) p++;  // skip escapes such as '%]'
        } while (*p != ']');
        return p + 1;
    default: return p;
    }
}

// Only the lower-case form of the letter is looked up, and an upper-case one inverts the result at
// the end: %D is true for whatever %d is not. A character that names no class stands for itself,
// as in "%.".
int match_class(int c, int cl) {
    int res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// p points at the '[' and ec at the closing ']'. sig is the answer for a character found in the
// set, so '^' only flips it to 0.
int matchbracketclass(int c, const char* p, const char* ec) {
    int sig = 1;
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (match_class(c, uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && (p + 2 < ec)) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

int singlematch(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Nothing matches at the end of the subject, not even '.' or a negated set, so src_end is not
    // read as a character here.
    if (s >= ms->src_end) return 0;
    const int c = uchar(*s);
    switch (*p) {
    case '.': return 1;
    case kEscape: return match_class(c, uchar(*(p + 1)));
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return uchar(*p) == c;
    }
}

// p points at the two delimiters after "%b". For "%b()" on "(a(b)c)d", cont goes 1, 2, 1, 0 and
// the result points at the 'd'.
const char* matchbalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->src_end || *s != *p) return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    int cont = 1;
    while (++s < ms->src_end) {
        step(ms);
        // The closing delimiter is tested first, so when both are the same character, as in
        // "%b||", the next one closes the pair instead of nesting deeper.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Counts how far the item can repeat, then gives back one at a time until the rest of the pattern
// fits. "a*ab" on "aaab" counts 3, fails at 'b', and succeeds with 2. ep points at the repetition
// sign, so the rest starts at ep + 1.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (singlematch(ms, s + i, p, ep)) {
        step(ms);
        i++;
    }
    while (i >= 0) {  // try the longest repetition first
        const char* res = match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails. It needs
// no step() of its own, as each round enters match().
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = match(ms, s, ep + 1);
        if (res != nullptr) return res;
        if (!singlematch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

// The rest of the pattern is matched from inside this call, so a failure comes back here and the
// capture can be dropped before the caller tries another way.
const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
    const int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (res == nullptr) ms->level--;
    return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
    const int l = capture_to_close(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // Opens the capture again so that backtracking can close it elsewhere. "(a*)ab" on "aab" first
    // closes it with length 2, fails, and then closes it with length 1.
    if (res == nullptr) ms->capture[l].len = kCapUnfinished;
    return res;
}

// Matches the text of an earlier capture again. A position capture has the length -2, which
// becomes a huge size_t, so the comparison fails before memcmp is reached.
const char* match_capture(MatchState* ms, const char* s, int l) {
    l = check_capture(ms, l);
    const auto len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Returns the end of the match of p at s, or null. Where nothing is left to try afterwards, the
// code moves p and jumps to init instead of calling itself, so a long run of plain items uses one
// level of depth.
const char* match(MatchState* ms, const char* s, const char* p) {
    if (ms->matchdepth-- == 0) luaL_error(ms->L, "pattern too complex");
    step(ms);
init:
    if (p != ms->p_end) {
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                s = start_capture(ms, s, p + 2, kCapPosition);
            else
                s = start_capture(ms, s, p + 1, kCapUnfinished);
            break;
        case ')': s = end_capture(ms, s, p + 1); break;
        case '$':
            // '$' is an anchor only as the last character of the pattern, elsewhere it is matched
            // as itself.
            if ((p + 1) != ms->p_end) goto dflt;
            s = (s == ms->src_end) ? s : nullptr;
            break;
        case kEscape:
            switch (*(p + 1)) {
            case 'b':
                s = matchbalance(ms, s, p + 2);
                if (s != nullptr) {
                    // Skips '%', 'b' and the two delimiters.
                    p += 4;
                    step(ms);
                    goto init;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                // A frontier holds where the previous character is outside the set and the current
                // one inside. Both ends of the subject count as '\0', so "%f[%a]" holds at the
                // start of "abc". It consumes nothing: only p moves.
                const char previous = (s == ms->src_init) ? '\0' : *(s - 1);
                const char current = (s < ms->src_end) ? *s : '\0';
                if (!matchbracketclass(uchar(previous), p, ep - 1) && matchbracketclass(uchar(current), p, ep - 1)) {
                    p = ep;
                    step(ms);
                    goto init;
                }
                s = nullptr;
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                s = match_capture(ms, s, uchar(*(p + 1)));
                if (s != nullptr) {
                    p += 2;
                    step(ms);
                    goto init;
                }
                break;
            default: goto dflt;
            }
            break;
        default:
        dflt : {
            const char* ep = classEnd(ms, p);
            if (!singlematch(ms, s, p, ep)) {
                // '+' is missing from this list because it needs at least one match. ep may equal
                // p_end, where the terminating NUL is read and takes the failing path.
                if (*ep == '*' || *ep == '?' || *ep == '-') {  // accepts the empty match
                    p = ep + 1;
                    step(ms);
                    goto init;
                }
                s = nullptr;
            } else {
                switch (*ep) {
                case '?': {
                    // Tries with the character first. Only if the rest then fails is the item
                    // skipped, with s unchanged.
                    const char* res = match(ms, s + 1, ep + 1);
                    if (res != nullptr) {
                        s = res;
                    } else {
                        p = ep + 1;
                        step(ms);
                        goto init;
                    }
                    break;
                }
                // One character is known to match, so '+' passes s + 1 and may then repeat zero
                // times, while '*' starts from s.
                case '+': s = max_expand(ms, s + 1, p, ep); break;
                case '*': s = max_expand(ms, s, p, ep); break;
                case '-': s = min_expand(ms, s, p, ep); break;
                default:
                    s++;
                    p = ep;
                    step(ms);
                    goto init;
                }
            }
            break;
        }
        }
    }
    // Each normal return gives its level back, so the limit is on nesting and not on the number of
    // calls. An error skips this, but the MatchState is abandoned with it.
    ms->matchdepth++;
    return s;
}

// With no captures in the pattern, index 0 means the whole match from s to e. A position capture
// is pushed as a 1-based number: "()" at the start of the subject gives 1.
void push_onecapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));  // the whole match
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->src_init + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int push_captures(MatchState* ms, const char* s, const char* e) {
    // string.find passes a null s because it returns the positions itself. Without captures it
    // then adds no values, where the other functions add the whole match.
    const int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, nlevels, "too many captures");
    for (int i = 0; i < nlevels; i++) push_onecapture(ms, i, s, e);
    return nlevels;
}

// strpbrk stops at a NUL byte, so the pattern is searched one piece at a time, up to the
// terminator at p[l].
bool nospecials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false;
        upto += std::strlen(p + upto) + 1;  // a pattern may hold NUL bytes
    } while (upto <= l);
    return true;
}

// Negative positions count from the end: with length 5, -1 gives 5 and -5 gives 1. Anything
// further back gives 0, which str_find_aux raises to 1.
size_t posrelat(ptrdiff_t pos, size_t len) {
    if (pos >= 0) return static_cast<size_t>(pos);
    if (0u - static_cast<size_t>(pos) > len) return 0;
    return len - static_cast<size_t>(-pos) + 1;
}

void prepareState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->matchdepth = kMaxMatchDepth;
    ms->steps = 0;
    ms->src_init = s;
    ms->src_end = s + ls;
    ms->p_end = p + lp;
    ms->level = 0;
}

int str_find_aux(lua_State* L, bool find) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = posrelat(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        // ls + 1 is still a valid start, just after the last character, where an empty pattern
        // matches: find("hello", "", 6) returns 6 and 5.
        init = 1;
    } else if (init > ls + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || nospecials(p, lp))) {
        // glibc's memmem is linear in the worst case.
        const void* found = lp == 0 ? s + init - 1 : ::memmem(s + init - 1, ls - init + 1, p, lp);
        if (found) {
            const char* s2 = static_cast<const char*>(found);
            lua_pushinteger(L, s2 - s + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + static_cast<ptrdiff_t>(lp)));
            return 2;
        }
    } else {
        MatchState ms;
        const char* s1 = s + init - 1;
        const bool anchor = (*p == '^');
        // The '^' is removed here and not known to match(). The loop below then makes a single
        // attempt, at the start position.
        if (anchor) {
            p++;
            lp--;
        }
        prepareState(&ms, L, s, ls, p, lp);
        do {
            ms.level = 0;
            const char* res = match(&ms, s1, p);
            if (res != nullptr) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    // res is one past the match counted from 0, which is the same number as its
                    // last character counted from 1.
                    lua_pushinteger(L, res - s);
                    return push_captures(&ms, nullptr, nullptr) + 2;
                }
                return push_captures(&ms, s1, res);
            }
        } while (s1++ < ms.src_end && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int str_find(lua_State* L) { return str_find_aux(L, true); }
int str_match(lua_State* L) { return str_find_aux(L, false); }

// Each call of the iterator resumes at the offset in the third upvalue. '^' gets no special
// handling, so match() takes it as a plain character.
int gmatch_aux(lua_State* L) {
    MatchState ms;
    size_t ls = 0;
    size_t lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    prepareState(&ms, L, s, ls, p, lp);
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.src_end; src++) {
        ms.level = 0;
        const char* e = match(&ms, src, p);
        if (e != nullptr) {
            size_t newstart = static_cast<size_t>(e - s);
            // After an empty match at the very end the offset becomes the length plus one, so the
            // next call skips the loop and returns nothing, which ends a for loop.
            if (e == src) newstart++;  // an empty match moves on by one
            lua_pushinteger(L, static_cast<lua_Integer>(newstart));
            lua_replace(L, lua_upvalueindex(3));
            return push_captures(&ms, src, e);
        }
    }
    return 0;
}

int str_gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Leaves exactly the two strings below the offset 0, as lua_pushcclosure takes the top three
    // values as upvalues. Being upvalues also keeps the strings alive between calls.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatch_aux, 3);
    return 1;
}

// Copies the replacement string, where %0 is the whole match and %1 to %9 are captures. Without
// captures %1 is the whole match too, through push_onecapture. A lone '%' at the end meets the
// terminating NUL and raises the error.
void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l = 0;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // skip the escape
        if (!std::isdigit(uchar(news[i]))) {
            if (news[i] != kEscape) luaL_error(ms->L, "invalid use of '%c' in replacement string", kEscape);
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            push_onecapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

// Values pushed here must be used up again before returning, because a luaL_Buffer may keep its
// storage on the same stack and expects it on top.
void add_value(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = push_captures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        push_onecapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:  // a number or a string
        add_s(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false keeps the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int str_gsub(lua_State* L) {
    size_t srcl = 0;
    size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    // The default lets an empty pattern match before each character and once at the end: length
    // plus one times.
    const auto max_s = static_cast<size_t>(luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl + 1)));
    const bool anchor = (*p == '^');
    size_t n = 0;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    prepareState(&ms, L, src, srcl, p, lp);
    while (n < max_s) {
        ms.level = 0;
        const char* e = match(&ms, src, p);
        if (e != nullptr) {
            n++;
            add_value(&ms, &b, src, e, tr);
        }
        // Only a match that is not empty moves src by itself. Otherwise one character is copied,
        // which guarantees progress: gsub("abc", "", "-") gives "-a-b-c-" and 4.
        if (e != nullptr && e > src)
            src = e;
        else if (src < ms.src_end)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    // Adds what is left when the loop ended early, at the replacement limit or after the single
    // attempt of an anchored pattern.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    return 2;
}

}  // namespace

void replaceStringMatching(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, LUA_STRLIBNAME);
    // Without an opened string library this does nothing. The functions are set in the existing
    // table, so code that already holds the table sees the new ones.
    if (lua_istable(L, -1)) {
        const luaL_Reg bounded[] = {
            {"find", str_find}, {"match", str_match}, {"gmatch", str_gmatch}, {"gsub", str_gsub}, {nullptr, nullptr}};
        luaL_setfuncs(L, bounded, 0);
    }
    lua_pop(L, 2);
}

}  // namespace tessaly::lua
