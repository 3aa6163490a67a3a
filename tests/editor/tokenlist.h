#pragma once

// Lists the tokens of lines as "line:column Kind fold [text]", the fold being
// "+" (begin), "-" (end), "x" (cancel) or nothing; the expected listings of
// the tests are written by hand.

#include "uparsers.h"

#include "strlists.h"

#include <string>
#include <string_view>
#include <vector>

inline std::string KindName(TtkTokenKind Kind)
{
    static constexpr const char* Names[] = {"Asm",     "ASP",    "Comment", "Identifier", "Key",        "Key2",
                                            "Null",    "Number", "Hexa",    "Space",      "String",     "Symbol",
                                            "Unknown", "Text",   "UndefKey", "Ampersand", "Value",      "Block0",
                                            "Block1",  "Block2"};
    return Names[static_cast<int>(Kind)];
}

inline std::string FoldName(TCollapseAction Fold)
{
    switch (Fold) {
    case CollapseBegin:
        return " +";
    case CollapseEnd:
        return " -";
    case CollapseCancel:
        return " x";
    case CollapseNone:
        break;
    }
    return "";
}

// Tokenizes one line from the range the parser holds and appends its tokens.
inline void ListLine(TAbstractParser& Parser, int LineNo, std::string_view Line, std::vector<std::string>& Out)
{
    Parser.SetLine(Line);
    while (!Parser.GetEol()) {
        const TCollapseAction Fold = Parser.Collapsable();
        const std::string Text = Parser.GetToken();
        Out.push_back(std::to_string(LineNo) + ":" + std::to_string(Parser.GetTokenPos()) + " " +
                      KindName(Parser.TokenID()) + FoldName(Fold) + " [" + Text + "]");
        Parser.Next();
    }
}

// Tokenizes lines in order from the neutral range, as the editor does.
inline std::vector<std::string> ListLines(TAbstractParser& Parser, const std::vector<std::string>& Lines)
{
    std::vector<std::string> Out;
    TParserRange Range = 0;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        if (I == 0)
            Parser.ReSetRange();
        else
            Parser.SetRange(Range);
        ListLine(Parser, static_cast<int>(I) + 1, Lines[I], Out);
        Range = Parser.GetRange();
    }
    return Out;
}

inline std::vector<std::string> SplitLines(std::string_view Text)
{
    std::vector<std::string> Lines;
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        Lines.emplace_back(Text.substr(0, End));
        if (End == std::string_view::npos)
            break;
        Text.remove_prefix(End + 1);
    }
    return Lines;
}

inline std::vector<std::string> ReadLines(const std::string& FileName)
{
    TStringList List;
    List.LoadFromFile(FileName);
    std::vector<std::string> Lines;
    for (int I = 0; I < List.Count(); ++I)
        Lines.push_back(List.Strings(I));
    return Lines;
}
