#pragma once

// RTF text read into paragraphs of formatted runs, and written back from
// them. The reader is meant for text from outside: it keeps its group stack
// on the heap, bounds every skip by the bytes present, turns values that are
// no character into U+FFFD (the result is always valid UTF-8), gives the
// text read so far for unbalanced or cut-off input, and follows no file or
// link named inside the RTF. It raises nothing.

#include "graphics.h"

#include <string>
#include <string_view>
#include <vector>

struct TRtfFormat
{
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int HalfPoints = 24;     // the size, in half points
    TColor Color = clDefault; // clDefault: the automatic colour
    std::string FontName;    // empty: the default font

    bool operator==(const TRtfFormat&) const = default;
};

struct TRtfRun
{
    std::string Text; // UTF-8; "\n" for a line break inside the paragraph
    TRtfFormat Format;
};

struct TRtfParagraph
{
    std::vector<TRtfRun> Runs;
};

// The paragraphs of RTF text: groups, control words and symbols, "\par",
// "\line", "\tab", "\'hh" in the document's code page ("\ansicpg", Windows-
// 1252 by default), "\uN" with its "\ucN" skip, characters outside ASCII
// written as themselves (the text is UTF-8), "\binN" data skipped, the font
// names read the same ways (each ends with ";" or with its entry's group;
// blanks and control bytes written as themselves around it are no part of
// it), the colour table, style tables, info, pictures, objects and
// "{\*...}" destinations skipped, fields shown by their result.
std::vector<TRtfParagraph> ReadRtf(std::string_view Rtf);
// The text of the paragraphs, joined by CR LF (line breaks too).
std::string RtfParagraphsToText(const std::vector<TRtfParagraph>& Paragraphs);
// RTF of the paragraphs: bold, italic, underline, strike-out, size, colour
// and font; characters outside ASCII as "\'hh" when Windows-1252 has them,
// else "\uN?". Any font name reads back as it is: its ";", control
// characters and blanks at its ends go as "\'hh".
std::string WriteRtf(const std::vector<TRtfParagraph>& Paragraphs);
