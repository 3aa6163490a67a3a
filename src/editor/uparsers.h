#pragma once

// Line tokenizers of syntax highlighting: the editor hands them one line at a
// time; they cut it into tokens, tell each token's kind and fold mark, colour
// the canvas for it, and carry a range from the end of one line to the start
// of the next so that comments and strings may span lines.
//
// Calling contract (the editor and its painter rely on it), per line:
// ReSetRange for the first line, else SetRange with the range stored for the
// line before; SetLine (the first token is then current); while !GetEol():
// read Collapsable, GetToken (colours the canvas when one is set), Next; then
// GetRange for the next line. A line's tokens depend only on its text and
// the range at its start.
//
// Lines are UTF-8. Columns and lengths count characters (code points); a
// character is never split between tokens.

#include "graphics.h"

#include "methods.h"
#include "units.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TKnownParser {
    prsUnknown, prsPAS, prsJava, prsJS, prsCPP, prsDFM, prsDFMB, prsSQL, prsVB, prsHTML, prsXML, prsQRExpr
};
inline constexpr int KnownParserCount = 12;

// Scoped: the runtime's type kinds already use some of these names. The
// tokenizer classes bring the names into their own scope.
enum class TtkTokenKind {
    tkAsm, tkASP, tkComment, tkIdentifier, tkKey, tkKey2, tkNull, tkNumber, tkHexaNumber, tkSpace,
    tkString, tkSymbol, tkUnknown, tkText, tkUndefKey, tkAmpersand, tkValue, tkUserBlock0, tkUserBlock1,
    tkUserBlock2
};
inline constexpr int TokenKindCount = 20;

enum TRangeState {
    rsANil, rsAnsi, rsAnsiAsm, rsAsm, rsBor, rsBorAsm, rsProperty, rsUnKnown, rsAmpersand, rsASP, rsComment,
    rsKey, rsParam, rsText, rsValue, rsScript
};

// The editor counts CollapseBegin as +1, CollapseEnd and CollapseCancel as -1.
enum TCollapseAction { CollapseNone, CollapseBegin, CollapseEnd, CollapseCancel };

// The widest tab, in columns, that a tokenizer and the page printer expand.
constexpr int MaxTabSize = 64;

// The state carried from one line to the next: opaque, pointer-sized, kept in
// memory only.
using TParserRange = std::uintptr_t;
static_assert(sizeof(TParserRange) >= 8, "the carried range packs 64 bits");

class TAbstractParser;

// A line's characters: an ASCII line is read as its bytes, any other is
// decoded once, keeping each character's byte offset for token texts.
class TLineChars
{
public:
    void Assign(std::string_view Line);
    int Length() const { return FLength; }
    // The character at Index; 0 past either end.
    char32_t At(int Index) const
    {
        if (Index < 0 || Index >= FLength)
            return 0;
        if (FAscii)
            return static_cast<unsigned char>(FLine[static_cast<std::size_t>(Index)]);
        return FChars[static_cast<std::size_t>(Index)];
    }
    // The UTF-8 text of the characters From up to (not including) To.
    std::string_view Text(int From, int To) const;
    std::string_view Line() const { return FLine; }

private:
    std::string_view FLine;
    int FLength = 0;
    bool FAscii = true;
    std::u32string FChars;
    std::vector<std::uint32_t> FOffsets;  // byte offset of each character, and the end
};

// Called before each character is read; setting Break stops Next.
using TParserPreview = TMethod<void(TAbstractParser* Sender, std::string_view ALine, int AIndex, bool& Break)>;

struct TTokenAttribute
{
    TColor Background;
    TColor Foreground;
    TFontStyles Style;
};

// The colours and styles per language and token kind; filled at unit start.
extern TTokenAttribute DefaultTokenAttributes[KnownParserCount][TokenKindCount];

class TParserStackItem
{
public:
    char32_t aChar = 0;
    TtkTokenKind aState = TtkTokenKind::tkUnknown;
};

// Push appends at the end; Top and Pop work on the item at index 0.
class TParserStack
{
public:
    TParserStackItem* Push(char32_t iChar, TtkTokenKind iState);
    TParserStackItem* Top() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    void Pop();
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TParserStackItem>> FItems;
};

class TAbstractParser
{
public:
    using enum TtkTokenKind;

    TAbstractParser() = default;
    virtual ~TAbstractParser();
    TAbstractParser(const TAbstractParser&) = delete;
    TAbstractParser& operator=(const TAbstractParser&) = delete;

    virtual TKnownParser ParserType() const = 0;
    virtual void SetCanvas(TCanvas* ACanvas, TColor ATextColor, TColor ABrushColor);
    // Colours the canvas for a token kind; nothing without a canvas.
    virtual void SetAttributes(TtkTokenKind AKind);
    virtual bool GetEol() const = 0;
    virtual TParserRange GetRange() const = 0;
    virtual std::string GetToken() = 0;
    // The display column (0-based) where the current token starts.
    virtual int GetTokenPos() const = 0;
    // False only when the preview hook asked to stop.
    virtual bool Next() = 0;
    virtual void GetLine(std::string_view& ALine, int& AIndex) const = 0;
    // Takes the line (the caller keeps it alive) and makes its first token current.
    virtual void SetLine(std::string_view NewValue) = 0;
    virtual void SetRange(TParserRange Value) = 0;
    virtual void ReSetRange() = 0;

    TCollapseAction Collapsable() const { return fCollapsable; }
    TtkTokenKind TokenID() const { return fTokenID; }
    TtkTokenKind LastToken() const { return flstToken; }
    int TabSize() const { return fTabSize; }
    // Kept from 0 (tabs stay one character) to MaxTabSize columns: a
    // negative width has no meaning and a huge one fills memory with blanks.
    void SetTabSize(int Value);
    bool ExpandTabs() const { return fExpandTabs && fTabSize != 0; }
    void SetExpandTabs(bool Value) { fExpandTabs = Value; }
    TParserPreview OnPreview;

protected:
    TCanvas* fCanvas = nullptr;
    TtkTokenKind fTokenID = tkUnknown;
    TCollapseAction fCollapsable = CollapseNone;
    TtkTokenKind flstToken = tkUnknown;
    int fTabSize = 0;
    bool fExpandTabs = false;
    std::string fBlankTabs;
    TColor fTextColor = clWindowText;
    TColor fBrushColor = clWindow;
};

// The whole line as one token, black on white.
class TNullParser : public TAbstractParser
{
public:
    TKnownParser ParserType() const override { return prsUnknown; }
    bool GetEol() const override { return feol; }
    TParserRange GetRange() const override { return fRange; }
    std::string GetToken() override;
    int GetTokenPos() const override { return 0; }
    bool Next() override;
    void GetLine(std::string_view& ALine, int& AIndex) const override;
    void SetLine(std::string_view NewValue) override;
    void SetRange(TParserRange Value) override { fRange = Value; }
    void ReSetRange() override { fRange = 0; }

private:
    std::string_view fLine;
    bool feol = true;
    TParserRange fRange = 0;
};

// The base of the keyword tokenizers: Next gathers characters and asks the
// language's ClassifyChar where each token ends.
class TGenericParser : public TAbstractParser
{
public:
    TGenericParser() = default;

    bool GetEol() const override { return fEol; }
    // The state, with the comment kind while a comment or string is open.
    TParserRange GetRange() const override;
    std::string GetToken() override;
    int GetTokenPos() const override { return fTokenPos; }
    bool Next() override;
    void GetLine(std::string_view& ALine, int& AIndex) const override;
    void SetLine(std::string_view NewValue) override;
    void SetRange(TParserRange Value) override;
    void ReSetRange() override;

    // Answers true when the token ends after the current character C; N is
    // the one after it (0 past the line's end). After the last character it
    // is called once more with a carriage return and a line feed.
    virtual bool ClassifyChar(char32_t C, char32_t N) = 0;

    int KeywordCount() const { return static_cast<int>(FKeywords.size()); }
    const std::string& Keyword(int Index) const { return FKeywords[static_cast<std::size_t>(Index)].Word; }

protected:
    struct TKeyword
    {
        std::string Word;
        int Fold;  // 0 none, 1 begins a block, 2 ends one
    };

    // Files a keyword (upper case) in code-unit order.
    void AddKeyword(std::string_view Word, int Fold = 0);
    // Searches the list with letter case significant; on a hit records the
    // index and sets the keyword's fold mark.
    bool FindKeyword(std::string_view Word);
    // Ends the word gathered in FKeyword as a keyword when listed, else as an
    // identifier.
    bool EndWord();
    // Takes the character after the current one into the token.
    void AppendNextChar();
    // Ends the token: its fold mark and kind (the state), then the neutral state.
    bool EndToken(TCollapseAction Mark = CollapseNone);
    // The token's kind follows the state unless it ended or C is the
    // end-of-line carriage return.
    bool Classified(bool Ended, char32_t C);
    // The character at Index, 0 past the end.
    char32_t CharAt(int Index) const;
    // The word at Index after skipping separators, up to the next separator;
    // reads without moving the tokenizer.
    std::string LookAheadWord(int Index) const;
    // The strings (single- or double-quoted by FComment) and comments of SQL
    // and expressions; answers whether the token ended.
    bool QuotedOrComment(char32_t C, char32_t N);
    // Whether a state keeps the comment kind across a line end.
    virtual bool KeepsCommentKind(TtkTokenKind State) const;

    std::vector<TKeyword> FKeywords;
    std::string FKeyword;
    std::string_view fLine;
    bool fEol = true;
    TtkTokenKind fState = tkUnknown;
    std::string fToken;
    int fTokenPos = 0;
    int flen = 0;
    int findex = 0;
    int findexPos = 0;
    int FComment = 0;
    int FKeyWordIndx = -1;

private:
    void AppendChar(int Index);

    TLineChars FChars;
};

class TPascalParser : public TGenericParser
{
public:
    TPascalParser();
    TKnownParser ParserType() const override { return prsPAS; }
    bool ClassifyChar(char32_t C, char32_t N) override;

private:
    bool EndIdentifier(char32_t C);
};

class TSQLParser : public TGenericParser
{
public:
    TSQLParser();
    TKnownParser ParserType() const override { return prsSQL; }
    bool ClassifyChar(char32_t C, char32_t N) override;

protected:
    bool KeepsCommentKind(TtkTokenKind State) const override;
};

class TdfmParser : public TGenericParser
{
public:
    TdfmParser();
    TKnownParser ParserType() const override { return prsDFM; }
    bool ClassifyChar(char32_t C, char32_t N) override;
};

class TJavaParser : public TGenericParser
{
public:
    TJavaParser();
    TKnownParser ParserType() const override { return prsJava; }
    bool ClassifyChar(char32_t C, char32_t N) override;
    // The characters that open a string.
    virtual bool IsQuoteChar(char32_t C) const;

    // The state, the comment kind and the open quote or comment with the
    // state pushed with it.
    TParserRange GetRange() const override;
    // Both empty the stack and refill it from the range.
    void SetRange(TParserRange Value) override;
    void ReSetRange() override;

    const TParserStack& Stack() const { return FStack; }

private:
    bool EndAndRestore();

    TParserStack FStack;
};

class TJavascriptParser : public TJavaParser
{
public:
    TKnownParser ParserType() const override { return prsJS; }
    bool IsQuoteChar(char32_t C) const override;
};

class TCPPParser : public TGenericParser
{
public:
    TCPPParser();
    TKnownParser ParserType() const override { return prsCPP; }
    bool ClassifyChar(char32_t C, char32_t N) override;
};

class TVBParser : public TGenericParser
{
public:
    TVBParser();
    TKnownParser ParserType() const override { return prsVB; }
    bool ClassifyChar(char32_t C, char32_t N) override;
};

class TQRExprParser : public TGenericParser
{
public:
    TQRExprParser();
    TKnownParser ParserType() const override { return prsQRExpr; }
    bool ClassifyChar(char32_t C, char32_t N) override;
    // One more keyword, expected in upper case.
    void AddKeyWord(std::string_view value) { AddKeyword(value); }

protected:
    bool KeepsCommentKind(TtkTokenKind State) const override;
};

// XML: brackets, element and attribute names, quoted values, "<!" blocks;
// tags are foldable.
class TXMLSyntaxParser : public TGenericParser
{
public:
    TKnownParser ParserType() const override { return prsXML; }
    bool ClassifyChar(char32_t C, char32_t N) override;

    // The state with the tag flags, the closing bracket's fold mark and the
    // open quote.
    TParserRange GetRange() const override;
    void SetRange(TParserRange Value) override;
    void ReSetRange() override;

private:
    char32_t fPred = 0;
    char32_t fStringChar = 0;
    bool fisElement = false;
    bool finElement = false;
    bool fInElementLine = false;
    TCollapseAction fnextClose = CollapseNone;
};

// HTML: a character-dispatch tokenizer with its own range states; no folds.
class THTMLParser : public TAbstractParser
{
public:
    THTMLParser();
    ~THTMLParser() override;

    TKnownParser ParserType() const override { return prsHTML; }
    bool GetEol() const override { return fTokenID == tkNull; }
    // The range state and whether a SCRIPT element is open.
    TParserRange GetRange() const override;
    // Returns the token's text; Next has already coloured the canvas.
    std::string GetToken() override;
    // The character index of the token (tabs are not expanded).
    int GetTokenPos() const override { return fTokenPos; }
    bool Next() override;
    void GetLine(std::string_view& ALine, int& AIndex) const override;
    void SetLine(std::string_view NewValue) override;
    void SetRange(TParserRange Value) override;
    void ReSetRange() override;

    TRangeState Range() const { return fRange; }

private:
    using TProc = void (THTMLParser::*)();

    void MakeMethodTables();
    void NullProc();
    void SpaceProc();
    void LFProc();
    void CRProc();
    void StringProc();
    void AmpersandProc();
    void BraceOpenProc();
    void EqualProc();
    void BraceCloseProc();
    void IdentProc();
    void TextProc();
    void AspProc();
    void CommentProc();
    void TagNameProc();
    void RunHandler();
    // The index of the entity that begins at Index, or -1.
    int EntityAt(int Index) const;
    bool IsTagName(std::string_view Name) const;

    int fAndCode = -1;
    TRangeState fRange = rsText;
    TLineChars fLine;
    std::array<TProc, 256> fProcTable{};
    int Run = 0;
    int fStringLen = 0;
    int fToIdent = 0;
    std::array<std::vector<std::string_view>, 244> fIdentFuncTable;
    int fTokenPos = 0;
    bool fInScript = false;
};

// A new tokenizer for a language; nullptr for prsUnknown.
std::unique_ptr<TAbstractParser> CreateParser(TKnownParser Kind);
// By the extension in upper case; TNullParser for any other.
std::unique_ptr<TAbstractParser> CreateParserForFile(std::string_view FileName);
// By the extension in lower case against mask lists, matched as substrings.
TKnownParser KnownParserOfFile(std::string_view FileName);
// Whether the file's first line, upper-cased, begins with "OBJECT".
bool IsTextFormFile(std::string_view FileName);

// Fills DefaultTokenAttributes.
extern const TUnit UnitUParsers;
