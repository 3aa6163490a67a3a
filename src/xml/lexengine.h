#pragma once

// The table-driven lexer engine: a grammar is a token list (how tokens start
// and go on), a keyword list and a transition list, built once and shared by
// every parse. A scanner turns text into tokens; an analyser walks the
// transition table token by token and calls the grammar's actions.
//
// The scanner works on UTF-8 text held whole in memory. Token texts are views
// into that text (or into the scanner's scratch buffer when a token is not a
// contiguous run, such as a string with a doubled quote); they stay valid
// until the scanner reads on, so whoever keeps one copies it.

#include "methods.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TEncoding;
class TStream;

// Token numbers every grammar shares.
inline constexpr int LexIdentifierToken = 0;  // looked up in the keyword list
inline constexpr int LexEofToken = 5;
inline constexpr int LexUnknownToken = 6;     // a character that starts no token

// Analyser states every grammar shares.
inline constexpr int LexStartState = 0;
inline constexpr int LexEndState = 9999;      // success
inline constexpr int LexErrorState = 9998;    // no transition

// A set of character codes 0..255. A character above 255 is never a member,
// so a character outside Latin-1 can neither start, continue nor close a
// token whatever its low byte.
class TLexCharSet
{
public:
    constexpr TLexCharSet() = default;
    // Each byte of Chars is one code (0..255), not UTF-8.
    constexpr explicit TLexCharSet(std::string_view Chars)
    {
        for (char C : Chars)
            Include(static_cast<unsigned char>(C));
    }
    static constexpr TLexCharSet Range(unsigned First, unsigned Last)
    {
        TLexCharSet S;
        for (unsigned C = First; C <= Last && C <= 255; ++C)
            S.Include(C);
        return S;
    }

    constexpr bool Contains(char32_t C) const
    {
        return C <= 255 && ((FBits[C >> 6] >> (C & 63)) & 1) != 0;
    }
    constexpr TLexCharSet& Include(unsigned C)
    {
        if (C <= 255)
            FBits[C >> 6] |= std::uint64_t(1) << (C & 63);
        return *this;
    }
    constexpr bool Empty() const { return (FBits[0] | FBits[1] | FBits[2] | FBits[3]) == 0; }

    constexpr TLexCharSet operator+(const TLexCharSet& O) const
    {
        TLexCharSet S;
        for (int I = 0; I < 4; ++I)
            S.FBits[I] = FBits[I] | O.FBits[I];
        return S;
    }
    constexpr TLexCharSet operator-(const TLexCharSet& O) const
    {
        TLexCharSet S;
        for (int I = 0; I < 4; ++I)
            S.FBits[I] = FBits[I] & ~O.FBits[I];
        return S;
    }
    constexpr bool operator==(const TLexCharSet&) const = default;

private:
    std::uint64_t FBits[4] = {};
};

enum TTokenType {
    tktNormal,  // a first character, then any run of valid characters
    tktString,  // text between a quote and its closing quote (a doubled quote stands for one)
    tktDouble   // exactly two characters
};

// One token definition.
class TLexToken
{
public:
    TLexToken(TTokenType AType, int AToken, std::string_view ALabel, const TLexCharSet& ACharF,
              const TLexCharSet& ACharV);

    TTokenType tkType;
    int tkToken;           // the number the scanner reports; definitions may share one
    std::string tkLabel;   // the text used in messages
    TLexCharSet tkCharF;   // the characters that can start the token
    // tktNormal: the characters that may follow the first one; tktString: the
    // closing quote; tktDouble: the allowed second characters.
    TLexCharSet tkCharV;
    int Index = -1;        // position in its token list
};

// The token definitions of a grammar, with one bucket per first character.
class TTokenList
{
public:
    // The definitions filed under one first character, in order of addition.
    struct TBucket
    {
        std::vector<const TLexToken*> Items;
        const TLexToken* FirstSingle = nullptr;  // the first definition that is not tktDouble
        bool HasDouble = false;
    };

    TTokenList() = default;
    ~TTokenList();
    TTokenList(const TTokenList&) = delete;
    TTokenList& operator=(const TTokenList&) = delete;

    // Takes the definition, sets its Index and files it under every code of
    // its first characters; returns the index.
    int Add(std::unique_ptr<TLexToken> Token);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TLexToken* getToken(int Index) const;
    // The first definition with that number, or nullptr.
    const TLexToken* FindToken(int Token) const;
    // The bucket of a first character; nullptr when none, and always for a
    // character above 255.
    const TBucket* FindCharTokenList(char32_t C) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TLexToken>> FItems;
    std::array<std::unique_ptr<TBucket>, 256> FBuckets;
};

// The keywords of a grammar: identifier texts that are tokens of their own,
// kept sorted and compared without regard to ASCII letter case.
class TIdenList
{
public:
    TIdenList() = default;
    TIdenList(const TIdenList&) = delete;
    TIdenList& operator=(const TIdenList&) = delete;

    // Raises EStringListError when the text is already there in any letter case.
    void Add(int Token, std::string_view Text);
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Strings(int Index) const { return FItems[static_cast<std::size_t>(Index)].Text; }
    int TokenOf(int Index) const { return FItems[static_cast<std::size_t>(Index)].Token; }
    // The sorted index of the keyword equal to Text, or -1.
    int IndexOf(std::string_view Text) const;
    // The sorted index of the first keyword with that number, or -1.
    int FindByToken(int Token) const;
    void Clear();

private:
    struct TItem
    {
        std::string Text;
        int Token;
    };
    std::vector<TItem> FItems;
    // Cheap rejections before the binary search: most identifiers of a
    // document are no keyword.
    TLexCharSet FFirstChars;
    std::size_t FMinLength = 0;
    std::size_t FMaxLength = 0;
};

struct TScannerPosition
{
    std::int32_t StreamPosition = 0;
    std::ptrdiff_t BufferPosition = 0;  // byte index of the next character to read
    std::int32_t BufferId = 0;
    // Characters (not bytes) from BufferPosition; -1 is the last character read.
    std::ptrdiff_t Offset = -1;

    TScannerPosition operator+(std::ptrdiff_t N) const
    {
        TScannerPosition P = *this;
        P.Offset += N;
        return P;
    }
    TScannerPosition operator-(std::ptrdiff_t N) const { return *this + -N; }
};

class TCustomScanner
{
public:
    TCustomScanner(const TTokenList* Tokens, const TIdenList* Idens);
    virtual ~TCustomScanner();
    TCustomScanner(const TCustomScanner&) = delete;
    TCustomScanner& operator=(const TCustomScanner&) = delete;

    // Reads the next token and returns its number.
    int NextToken();

    int Token() const { return FToken; }
    // The current token's text, valid until the scanner reads on.
    std::string_view TokenString() const { return FTokenString; }
    // The token's name for messages: its label, a keyword's text, "Eof",
    // "Unknow", or "(" + number + ")" when the label is empty.
    std::string sToken() const;
    // The text as a number; EConvertError when it is none.
    double TokenFloat() const;
    int TokenInt() const;
    int TokenIdx() const { return FTokenIdx; }
    int IdenIdx() const { return FidenIdx; }
    int Line() const { return FLine + 1; }
    TScannerPosition Position() const;
    TScannerPosition PredPosition() const { return FPPosition; }

    // The character I places ahead, not consumed: a pushed-back character is
    // place 0 when there is one; 0 past the end.
    char32_t PeekNextChar(int I);
    // The next non-blank character, consumed; true at the end (C = 0 then).
    bool ReadFirstChar(char32_t& C);
    // The characters from Start to End, both included (positions resolved by
    // characters); empty when the range is empty or leaves the buffer.
    std::string_view getText(const TScannerPosition& Start, const TScannerPosition& End) const;

    // Skip operations: each consumes input and answers success; at the end of
    // the input each sets the token to end of input and answers false.
    // Discards characters, blanks included, up to one that starts the first
    // definition of Token, then reads a token: success when it is Token.
    bool GotoTokenChars(int Token);
    // Reads tokens up to Token.
    bool GotoToken(int Token);
    // Reads tokens up to the Close that balances an Open already read.
    bool GotoCloseToken(int Open, int Close);
    // The same by characters of the two definitions' first-character sets,
    // then reads the closing token.
    bool GotoCloseTokenChars(int Open, int Close);
    // Reads characters, blanks skipped, until Pattern has matched; the token
    // text is empty afterwards.
    bool GotoPattern(std::string_view Pattern);
    // Collects, blanks skipped, the characters of Chars into the token text
    // up to the first other character.
    bool GotoWhileChars(const TLexCharSet& Chars);
    // Collects, blanks skipped, every character up to the Close that
    // balances the first Open.
    bool GotoEndOfPairChars(char32_t Open, char32_t Close);
    // Collects the rest of the line, blanks included; the line end is consumed.
    bool GotoEndOfLine();

    const TTokenList* Tokens() const { return FTokens; }
    const TIdenList* Idens() const { return FIdens; }

protected:
    // Called whenever the buffer is used up: loads more characters and
    // answers true when none is left.
    virtual bool FillBuffer() = 0;
    // The buffer's bytes (UTF-8); the index goes back to its start.
    void SetBuffer(const char* Data, std::size_t Length);
    std::size_t BufferIndex() const { return FsBufIdx; }
    std::size_t BufferLength() const { return FsBuflen; }

private:
    // Takes the pushed-back character or the next one of the buffer, with
    // the byte index where it starts; false at the end.
    bool TakeChar(char32_t& C, std::size_t& Start);
    // The same, skipping blanks.
    bool TakeNonBlank(char32_t& C, std::size_t& Start);
    bool ReadBufferChar(char32_t& C, std::size_t& Start);
    void PushBack(char32_t C, std::size_t Start);
    void GiveBack(char32_t C, std::size_t Start);
    std::size_t CharLength(std::size_t Index) const;
    std::ptrdiff_t Resolve(const TScannerPosition& P) const;
    bool SetEof();
    void ReadNormal(const TLexToken& Def, std::size_t Start);
    void ReadString(const TLexToken& Def);
    void LookUpKeyword();

    TScannerPosition FPPosition;
    std::int32_t FPosition = 0;
    std::int32_t FBufferId = 0;
    int FTokenIdx = -1;
    int FToken = LexEofToken;
    int FidenIdx = -1;
    std::string_view FTokenString;
    int FLine = 0;
    const TTokenList* FTokens;
    const TIdenList* FIdens;
    std::size_t FsBufIdx = 0;
    std::size_t FsBuflen = 0;
    const char* FsBuffer = nullptr;
    // One character read past the current token and pushed back; it sits
    // just before the buffer index.
    bool FHasPushed = false;
    char32_t FnChar = 0;
    std::size_t FnCharStart = 0;
    // Texts that are no contiguous run of the buffer; reused between tokens.
    std::string FScratch;
};

// Scans a text held whole.
class TStringScanner : public TCustomScanner
{
public:
    // A malformed UTF-8 sequence in Text is read as U+FFFD.
    TStringScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string Text);

protected:
    bool FillBuffer() override;

private:
    std::string FString;
};

// Scans the whole of a stream, read from its start and decoded: with no
// encoding, a byte-order mark chooses it (the 8-bit code page without one);
// a given encoding is used as it is, its mark skipped when present.
class TStreamScanner : public TStringScanner
{
public:
    TStreamScanner(const TTokenList* Tokens, const TIdenList* Idens, TStream& Stream, const TEncoding* Encoding);

protected:
    // Scans text already read and decoded.
    TStreamScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string DecodedText);
};

// Scans a file as a stream with its encoding detected; raises Exception
// "Filename <name> not found" when it is missing.
class TFileScanner : public TStreamScanner
{
public:
    TFileScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string_view FileName);
};

class TLexAnalyser;

// An action: a method of the grammar's analyser class, called with the
// analyser, the token number and the token text.
using TLexAction = void (TLexAnalyser::*)(TLexAnalyser* Sender, int Token, std::string_view Value);

// Names a method of a grammar's analyser class as an action.
template <class T>
TLexAction LexAction(void (T::*Method)(TLexAnalyser* Sender, int Token, std::string_view Value))
{
    static_assert(std::is_base_of_v<TLexAnalyser, T>, "an action is a method of the analyser's class");
    return static_cast<TLexAction>(Method);
}

inline constexpr int AnyState = -1;   // smEtatI: the transition applies in any state
inline constexpr int SameState = -1;  // smEtatF: the state does not change

class TTransition
{
public:
    TTransition(int AEtatI, int AToken, int AEtatF, TLexAction AAction1 = nullptr, TLexAction AAction2 = nullptr)
        : smEtatI(AEtatI), smToken(AToken), smEtatF(AEtatF), smAction1(AAction1), smAction2(AAction2)
    {
    }

    int smEtatI;
    int smToken;
    int smEtatF;
    TLexAction smAction1;
    TLexAction smAction2;
};

// The transitions of a grammar with their dense look-up table.
class TTransitionList
{
public:
    TTransitionList() = default;
    ~TTransitionList();
    TTransitionList(const TTransitionList&) = delete;
    TTransitionList& operator=(const TTransitionList&) = delete;

    int Add(std::unique_ptr<TTransition> Transition);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TTransition* getTransition(int Index) const;
    // Builds the table once every transition is added; raises Exception
    // "Invalid transition" when two transitions claim one (state, token).
    void Prepare();
    // The transition of (State, Token), or nullptr (also outside the table).
    const TTransition* Find(int State, int Token) const;
    // The any-state transition of Token, or nullptr.
    const TTransition* FindAny(int Token) const;
    void Clear();

    int EMax() const { return FEMax; }
    int TMax() const { return FTMax; }

private:
    std::vector<std::unique_ptr<TTransition>> FItems;
    int FEMax = 0;
    int FTMax = 0;
    int FTShift = 0;
    std::size_t FTableSize = 0;
    std::vector<const TTransition*> FTable;
};

// The analyser's value stack. Popped entries keep their storage for the next
// push, so a parse does not allocate per kept token once it is warm.
class TLexPile
{
public:
    void Push(std::string_view Value);
    // Removes up to N entries from the top.
    void Pop(int N);
    void Clear() { FCount = 0; }
    int Count() const { return static_cast<int>(FCount); }
    const std::string& Strings(int Index) const;
    // The entry N places below the top (0: the top).
    const std::string& Top(int N = 0) const;

private:
    std::vector<std::string> FItems;
    std::size_t FCount = 0;
};

// Called after every transition with the state before, the token and the
// state after.
using TlaTrace = TMethod<void(TLexAnalyser* Sender, int pEtat, int Token, int nEtat)>;

class TLexAnalyser
{
public:
    TLexAnalyser(TCustomScanner* AScanner, const TTransitionList* ATransitions);
    virtual ~TLexAnalyser();
    TLexAnalyser(const TLexAnalyser&) = delete;
    TLexAnalyser& operator=(const TLexAnalyser&) = delete;

    // Runs the machine from the scanner's current token and the current
    // state; answers LexEndState or LexErrorState.
    int Analyse(const TlaTrace& Trace = {});
    // The labels of the tokens that the previous state accepts, joined by " or ".
    std::string Expected() const;

    // Pushes Value; it has an action's signature, so a transition can keep a
    // token's text for a later action.
    void Push(TLexAnalyser* Sender, int Token, std::string_view Value);
    void Pop(int N);
    // State 0, the pile emptied.
    void Clear();

    // The scanner's skip operations; the state becomes Next on success, else
    // EofState.
    void GotoTokenChars(int Next, int Token, int EofState);
    void GotoToken(int Next, int Token, int EofState);
    void GotoCloseToken(int Next, int Open, int Close, int EofState);
    void GotoCloseTokenChars(int Next, int Open, int Close, int EofState);
    void GotoPattern(int Next, std::string_view Pattern, int EofState);
    void GotoWhileChars(int Next, const TLexCharSet& Chars, int EofState);
    void GotoEndOfPairChars(int Next, char32_t Open, char32_t Close, int EofState);
    void GotoEndOfLine(int Next, int EofState);

    int Etat() const { return FEtat; }
    void SetEtat(int Value) { FEtat = Value; }
    int PredEtat() const { return FpEtat; }
    TLexPile& Pile() { return FPile; }
    const TLexPile& Pile() const { return FPile; }
    const TTransitionList* Transitions() const { return FTransitions; }
    void SetTransitions(const TTransitionList* Value) { FTransitions = Value; }
    TCustomScanner* Scanner() const { return FScanner; }
    void SetScanner(TCustomScanner* Value) { FScanner = Value; }
    bool Abort() const { return fAbort; }
    void SetAbort(bool Value) { fAbort = Value; }

private:
    void Apply(const TTransition& T, int Token, const TlaTrace& Trace);

    const TTransitionList* FTransitions;
    int FpEtat = LexStartState;
    int FEtat = LexStartState;
    TCustomScanner* FScanner;
    TLexPile FPile;
    bool fAbort = false;
};
