#pragma once

// The numbered messages of the script compiler and run time, with each
// message's kind and whether that kind may be changed, and the names of the
// byte-code operations and of the message kinds, for listings. The texts
// are English format strings for Format; they are not translated.

#include <array>
#include <string_view>

enum TCompilerMessageType { cmtError, cmtWarning, cmtDisable };

struct TCompilerMessage
{
    TCompilerMessageType aType;
    std::string_view aText;
    bool aCanChange;
};

inline constexpr int CompilerMessageCount = 154;
inline constexpr int OpCodeCount = 88;

inline constexpr std::array<std::string_view, 3> CompilerMessageTypeNames = {"Error", "Warning", "Disable"};

extern const std::array<TCompilerMessage, CompilerMessageCount> CompilerMessages;
extern const std::array<std::string_view, OpCodeCount> OpCodeNames;

// The opcodes and the message that other units name.
inline constexpr int ocextfun = 26;
inline constexpr int ocAssign = 46;
inline constexpr int msgFunctionAlreadyDefined = 77;

// The text of message n; a number outside 0 to 153 raises
// EArgumentOutOfRangeException naming it.
std::string_view CompilerMessageText(int n);
