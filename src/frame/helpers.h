// Small services shared by the readers, loaders and dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/xop.h"
#include "src/heka/core/bytes.h"

// ---- byte order ---------------------------------------------------------------------------
using heka::swap2;
using heka::swap4;
using heka::swap8;

// Copies count bytes from the cursor and advances it (unpacking packed records).
void takeBytes(const unsigned char** cursor, void* destination, size_t count);

// ---- growing texts ------------------------------------------------------------------------
// A growing text is a std::string; null texts are accepted and left alone.
int appendText(std::string* text, const char* piece);  // 0, or 1 when out of memory
int appendFormat(std::string* text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));            // piece of at most 1023 chars

int historyPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // <= 399 chars
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));   // <= 511 chars

// Where debug traces go; null (the default) drops them at no cost.
using DebugSink = void (*)(const char* line);
void setDebugSink(DebugSink sink);

int appendWaveNote(WaveRef wave, const char* text);  // 1 on success, 0 otherwise

// The file name that ends an old-style operation's command: its string expression (all of its
// bytes), then the end of the command. 0, or the host's code; `missing` is printed to the
// history when there is no string.
int GetFileNameArgument(std::string* name, const char* missing);

// Finds or makes root:grp<g>srs<s>; optionally returns it and makes it current.
int seriesFolder(int group, int series, FolderRef* folder, int makeCurrent);

int isToken(const char* list, const char* token, const char* delimiters);

// ---- names and texts in commands ------------------------------------------------------------
// False for a character that no Igor name can hold, not even a quoted one: quotes, ':', ';' and
// control characters.
bool fitsIgorName(unsigned char c);
// Every character of text that no Igor name can hold becomes '_' (labels and file names are
// free text).
void fitIgorName(std::string* text);
// text as a string literal that the host's command parser reads back byte for byte: between
// double quotes, with '"', '\\' and the tab and line-break characters escaped.
std::string quotedString(std::string_view text);

// Recording time (seconds since 1990-01-01 local) as text of at most 80 bytes.
double timeText(char text[80], double seconds, int timeOnly);

int abortRequested();
// Test hook: the clock abortRequested throttles by (null restores the host's tick count).
void setAbortTickSource(uint32_t (*ticks)());
void resetAbortThrottle();

void randomName(char* text, int length, char first);

// path: the initial file name (folders stripped) in, the chosen file out. A chosen path that
// does not fit 260 characters is refused with kHostNameTooLong (reported), never cut.
int MyXOPOpenFileDialog(void* owner, const char* title, const char* filter, int* filterIndex,
                        const char* initialDir, char path[260]);
// The same with the chosen path whole, whatever its length.
int MyXOPOpenFileDialog(void* owner, const char* title, const char* filter, int* filterIndex,
                        const char* initialDir, const char* initialPath, std::string* chosen);

// Igor names hold at most 31 characters.
constexpr size_t kMaxIgorName = 31;
// Whether a name of `length` characters, and `extra` more for a suffix a load will add, is
// still an Igor name.
constexpr bool fitsIgorName(size_t length, size_t extra = 0) { return length + extra <= kMaxIgorName; }

using heka::copyField;
