#pragma once

// The script host's table-driven lexer: a scanner turns UTF-16 text into
// numbered tokens from a list of token definitions and keywords, and an
// analyser walks a list of transitions token by token, calling the
// grammar's actions. Each parse builds its own tables; nothing is shared.
//
// Positions count UTF-16 code units from 0 in the current source; token
// texts come back as UTF-8.

#include "ucontnrs.h"

#include "methods.h"
#include "object.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TscrLexAnalyser;

enum TscrTokenType {
    tktNormal,   // a first character, then any run of following characters
    tktString,   // text up to a closing character, the opening one dropped
    tktDouble,   // exactly two characters
    tktSingle,   // exactly one character
    tktStringN,  // two opening characters, then text up to a closing one
};

// A set of character codes 0 to 255.
using TscrCharSet = std::bitset<256>;

// The set of the characters of Chars and of the inclusive ranges in Ranges
// (pairs of first and last code).
TscrCharSet MakeCharSet(std::string_view Chars, std::initializer_list<std::pair<int, int>> Ranges = {});

class TscrLexToken : public TObject
{
public:
    TscrLexToken(TscrTokenType aType, std::int32_t aToken, std::string_view aLabel, const TscrCharSet& aCharF,
                 const TscrCharSet& aCharV);

    TscrTokenType tkType;
    std::int32_t tkToken;
    std::string tkLabel;
    TscrCharSet tkCharF;  // the characters that can start the token
    // tktNormal: the characters that may follow; tktString and tktStringN:
    // the closing characters; tktDouble and tktStringN: the second ones.
    TscrCharSet tkCharV;
};

class TscrTokenList : public TObject
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    int Add(std::unique_ptr<TscrLexToken> Token);
    // nullptr outside the list.
    TscrLexToken* getToken(int Index) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TscrLexToken>> FItems;
};

struct TLexIden
{
    std::string Name;
    std::int32_t Token;
};

// Keywords in the order they were added; the first match wins.
class TscrIdenList : public TObject
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    int Add(std::string_view Name, std::int32_t Token);
    // nullptr outside the list.
    const TLexIden* getIden(int Index) const;
    void Clear() { FItems.clear(); }
    // The first keyword with that number: its index (-1) or name (empty).
    int FindByToken(std::int32_t Token) const;
    std::string FindNameByToken(std::int32_t Token) const;

private:
    std::vector<TLexIden> FItems;
};

using TscrDelimiterEvent = TMethod<void(TObject* Sender)>;

class TscrCustomScanner : public TObject
{
public:
    static constexpr int FsBufSize = 8192;

    // With iUseDefault the comment, string, identifier and number
    // definitions are added.
    TscrCustomScanner(TObject* aOwner, bool iUseDefault);
    ~TscrCustomScanner() override;
    TscrCustomScanner(const TscrCustomScanner&) = delete;
    TscrCustomScanner& operator=(const TscrCustomScanner&) = delete;

    TObject* Owner() const { return FOwner; }
    TscrTokenList& Tokens() { return FTokens; }
    TscrIdenList& Idens() { return FIdens; }

    // The source being read; nullptr when none is left.
    TStream* Stream() const;
    // Pushes a source of UTF-16LE text in front of the others; the scanner
    // owns it. Characters already buffered are read first.
    void SetStream(std::unique_ptr<TStream> Value);

    void NextToken();
    // -1 at the end of the input, -2 for a character that starts no token.
    std::int32_t Token() const { return FToken; }
    void SetToken(std::int32_t Value) { FToken = Value; }
    // -1 end of input, -2 nothing matched, -3 a keyword, else the definition's index.
    std::int32_t TokenIdx() const { return FTokenIdx; }
    std::int32_t IdenIdx() const { return FidenIdx; }
    const std::string& TokenString() const { return FTokenString; }
    // The token's label for messages.
    std::string sToken() const;
    double TokenFloat() const;
    std::int32_t TokenInt() const;
    // The index of the last character read.
    std::int32_t Position() const { return FPosition + FsBufIdx - 1; }
    std::int32_t PredPosition() const { return FPPosition; }
    std::int32_t Line() const { return FLine + 1; }

    // While above 0, each NextToken only counts it down.
    std::int32_t IgnoreNext() const { return FSkipLevel; }
    void SetIgnoreNext(std::int32_t Value) { FSkipLevel = Value; }

    // The characters ps to pe (both included) of the current source, without
    // moving the reading position. Only what lies inside the source is
    // given: empty for a range outside it or reversed.
    std::string getText(std::int32_t ps, std::int32_t pe) const;
    // The same text and a terminating 0, written into Dest and cut at a
    // character boundary where Dest is too small; answers the bytes written
    // before the 0. Nothing is written into an empty Dest.
    std::size_t getpzText(std::int32_t ps, std::int32_t pe, std::span<char> Dest) const;

    // Reads on to the keyword numbered tk, its letters possibly spread out by
    // blanks; whether it was found.
    bool GotoIden(std::int32_t tk);

    // Called after a run of blanks that a token follows.
    TscrDelimiterEvent OnDelimiter;

private:
    static constexpr std::int32_t EndOfInput = -1;

    // The next code unit, or EndOfInput.
    std::int32_t ReadChar();
    // One step back in the buffer.
    void UnreadChar();
    bool FillBuffer();
    std::int32_t TakeChar();

    TObject* FOwner;
    std::int32_t FTokenIdx = -1;
    std::int32_t FToken = -1;
    std::int32_t FidenIdx = -1;
    std::string FTokenString;
    std::int32_t FPPosition = 0;
    std::int32_t FPosition = 0;
    std::int32_t FLine = 0;
    std::vector<std::unique_ptr<TStream>> FStreams;
    TscrTokenList FTokens;
    TscrIdenList FIdens;
    std::int32_t FSkipLevel = 0;
    std::int32_t FsBufIdx = 0;
    std::int32_t FsBuflen = 0;
    std::unique_ptr<char16_t[]> FsBuffer;
    char16_t FnChar = 0;
};

// Reads one text, given in UTF-8.
class TscrStringScanner : public TscrCustomScanner
{
public:
    TscrStringScanner(TObject* aOwner, bool iUseDefault, std::string_view aString);
};

using TsmAction = TMethod<void(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value)>;
using TscrLaTrace = TMethod<void(TscrLexAnalyser* Sender, std::int32_t pEtat, std::int32_t Token, std::int32_t nEtat)>;

class TscrTransition : public TObject
{
public:
    TscrTransition(std::int32_t aEtatI, std::int32_t aToken, std::int32_t aEtatF, const TsmAction& aAction1 = {},
                   const TsmAction& aAction2 = {});

    std::int32_t smEtatI;  // -1: any state
    std::int32_t smToken;
    std::int32_t smEtatF;
    TsmAction smAction1;
    TsmAction smAction2;
};

// Sorted by initial state, then token; owns its transitions.
class TscrTransitionList : public TSortedObjectList
{
public:
    TscrTransitionList();
    ~TscrTransitionList() override;

    int Add(TscrTransition* Transition) { return TSortedObjectList::Add(Transition); }
    // nullptr outside the list.
    TscrTransition* getTransition(int Index) const;
    TscrTransition* FindTransition(std::int32_t aEtat, std::int32_t aToken) const;

protected:
    int Compare(void* Item1, void* Item2) const override;
};

struct TscrPileEntry
{
    std::string Text;
    std::int32_t Token;
};

class TscrLexAnalyser : public TObject
{
public:
    static constexpr std::int32_t EtatStart = 0;
    static constexpr std::int32_t EtatEnd = 9999;
    static constexpr std::int32_t EtatError = 9998;

    // The scanner is not owned.
    explicit TscrLexAnalyser(TscrCustomScanner* aScanner);
    ~TscrLexAnalyser() override;
    TscrLexAnalyser(const TscrLexAnalyser&) = delete;
    TscrLexAnalyser& operator=(const TscrLexAnalyser&) = delete;

    TscrTransitionList& Transitions() { return FTrans; }
    TscrCustomScanner* Scanner() const { return FScanner; }
    std::int32_t PredEtat() const { return FpEtat; }
    std::int32_t Etat() const { return FEtat; }
    void SetEtat(std::int32_t Value) { FEtat = Value; }
    const std::vector<TscrPileEntry>& Pile() const { return FPile; }
    // The token of the last pile entry; -2 when the pile is empty.
    std::int32_t TopToken() const;

    // Runs the machine from the scanner's current token; EtatEnd or EtatError.
    std::int32_t Analyse(const TscrLaTrace& aTrace = {});
    // An action: appends value with Token to the pile.
    void Push(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void Pop(int n);
    void Clear();
    void GotoToken(const TscrLaTrace& aTrace, std::int32_t iNextEtat, std::int32_t iToken);
    // The labels of the tokens the previous state accepts, joined by " or ".
    std::string Expected() const;

private:
    TscrTransitionList FTrans;
    std::int32_t FpEtat = 0;
    std::int32_t FEtat = 0;
    TscrCustomScanner* FScanner;
    std::vector<TscrPileEntry> FPile;
};
