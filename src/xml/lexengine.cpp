/*
 * Cuts text into tokens described by tables and drives a state machine with them. The scanner
 * picks a definition by a token's first character, reads the rest by that definition's character
 * set, and may turn an identifier into a keyword through the sorted word list. The analyser looks
 * up its state and the scanner's current token in the transition table, runs the row's actions and
 * then asks for the next token. The table must be built with Prepare after the last Add, and the
 * first token must be read before Analyse starts. Actions may move the scanner themselves and
 * choose the next state from the outcome.
 */
#include "lexengine.h"

#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <utility>

namespace {

// Blanks separate tokens: the control characters, space and no-break space.
constexpr bool IsBlank(char32_t C)
{
    return C <= 32 || C == 160;
}

constexpr bool IsContinuationByte(unsigned char B)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80 and matches, while the
    // lead byte 0xC3 masks to 0xC0 and doesn't.
    return (B & 0xC0) == 0x80;
}

[[noreturn]] void InvalidTransition()
{
    throw Exception("Invalid transition");
}

[[noreturn]] void IndexError(int Index)
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

// ---------------------------------------------------------------------------
// Token definitions and lists

TLexToken::TLexToken(TTokenType AType, int AToken, std::string_view ALabel, const TLexCharSet& ACharF,
                     const TLexCharSet& ACharV)
    : tkType(AType), tkToken(AToken), tkLabel(ALabel), tkCharF(ACharF), tkCharV(ACharV)
{
}

TTokenList::~TTokenList() = default;

int TTokenList::Add(std::unique_ptr<TLexToken> Token)
{
    const int Index = Count();
    Token->Index = Index;
    // The plain pointer is taken before the move. It stays valid while FItems grows, since only
    // the owning pointers are relocated, not the definitions.
    const TLexToken* Def = Token.get();
    FItems.push_back(std::move(Token));
    for (unsigned C = 0; C < 256; ++C) {
        if (!Def->tkCharF.Contains(C))
            continue;
        // A definition goes into the bucket of each character that can begin it. Items keep the
        // order of adding and FirstSingle keeps the earliest, so when several definitions fit, the
        // one added first wins.
        auto& Bucket = FBuckets[C];
        if (!Bucket)
            Bucket = std::make_unique<TBucket>();
        Bucket->Items.push_back(Def);
        if (Def->tkType == tktDouble)
            Bucket->HasDouble = true;
        else if (!Bucket->FirstSingle)
            Bucket->FirstSingle = Def;
    }
    return Index;
}

const TLexToken* TTokenList::getToken(int Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

const TLexToken* TTokenList::FindToken(int Token) const
{
    // Several definitions may carry the same token number; the first one added is returned.
    for (const auto& Def : FItems)
        if (Def->tkToken == Token)
            return Def.get();
    return nullptr;
}

const TTokenList::TBucket* TTokenList::FindCharTokenList(char32_t C) const
{
    // Buckets exist for 0 to 255 only, so a character above that begins no token and NextToken
    // reports it as unknown.
    if (C > 255)
        return nullptr;
    return FBuckets[C].get();
}

void TTokenList::Clear()
{
    // The buckets hold plain pointers into FItems, so they must not outlast it.
    for (auto& Bucket : FBuckets)
        Bucket.reset();
    FItems.clear();
}

void TIdenList::Add(int Token, std::string_view Text)
{
    // The list stays sorted by CompareText, which the binary search in IndexOf relies on. An
    // insertion shifts the later items, so an index obtained earlier may name another word
    // afterwards.
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Text,
                               [](const TItem& Item, std::string_view T) { return CompareText(Item.Text, T) < 0; });
    if (It != FItems.end() && CompareText(It->Text, Text) == 0)
        throw EStringListError("String list does not allow duplicates");
    FItems.insert(It, TItem{std::string(Text), Token});

    if (!Text.empty()) {
        const unsigned char First = static_cast<unsigned char>(Text.front());
        // Both cases of the first letter are recorded, since lookups ignore case: for "Select",
        // 'S' (83) and 's' (115) are both included.
        FFirstChars.Include(First);
        if (First >= 'a' && First <= 'z')
            FFirstChars.Include(First - 32u);
        if (First >= 'A' && First <= 'Z')
            FFirstChars.Include(First + 32u);
    }
    // ASCII case folding keeps byte lengths, so equal texts have equal lengths.
    FMinLength = FItems.size() == 1 ? Text.size() : std::min(FMinLength, Text.size());
    FMaxLength = std::max(FMaxLength, Text.size());
}

int TIdenList::IndexOf(std::string_view Text) const
{
    // Length and first character reject most ordinary identifiers before the costlier binary
    // search.
    if (FItems.empty() || Text.size() < FMinLength || Text.size() > FMaxLength)
        return -1;
    if (!Text.empty() && !FFirstChars.Contains(static_cast<unsigned char>(Text.front())))
        return -1;
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Text,
                               [](const TItem& Item, std::string_view T) { return CompareText(Item.Text, T) < 0; });
    // lower_bound gives the first word not below Text, which need not be equal: with "if" and "of"
    // listed, "in" lands on "of" and has to be refused.
    if (It == FItems.end() || CompareText(It->Text, Text) != 0)
        return -1;
    return static_cast<int>(It - FItems.begin());
}

int TIdenList::FindByToken(int Token) const
{
    // Items are sorted by text, not by token, so this is a linear search; of several words with
    // one token the first in text order is found.
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I].Token == Token)
            return static_cast<int>(I);
    return -1;
}

void TIdenList::Clear()
{
    FItems.clear();
    FFirstChars = TLexCharSet();
    // FMaxLength only ever grows in Add, so it has to return to 0 here, or the old bound would
    // live on.
    FMinLength = FMaxLength = 0;
}

// ---------------------------------------------------------------------------
// Scanner

TCustomScanner::TCustomScanner(const TTokenList* Tokens, const TIdenList* Idens) : FTokens(Tokens), FIdens(Idens)
{
}

TCustomScanner::~TCustomScanner() = default;

// The bytes are not copied: Data must stay alive and unmoved while the scanner uses it.
void TCustomScanner::SetBuffer(const char* Data, std::size_t Length)
{
    FsBuffer = Data;
    FsBuflen = Length;
    FsBufIdx = 0;
}

bool TCustomScanner::ReadBufferChar(char32_t& C, std::size_t& Start)
{
    // FillBuffer answers true when there is nothing more to read, the opposite sense of this
    // method's own result.
    if (FsBufIdx >= FsBuflen && FillBuffer())
        return false;
    Start = FsBufIdx;
    const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
    if (B < 0x80) {
        C = B;
        ++FsBufIdx;
        // Lines are counted as characters are consumed; each loop that steps over bytes directly
        // has to do the same.
        if (B == '\n')
            ++FLine;
        return true;
    }
    C = NextCodePoint(std::string_view(FsBuffer, FsBuflen), FsBufIdx);
    return true;
}

bool TCustomScanner::TakeChar(char32_t& C, std::size_t& Start)
{
    // A pushed-back character comes before the buffer. Its line was counted when it was first
    // read, so it isn't counted again. ReadBufferChar ignores the slot, so it may be called
    // directly only when the slot is empty.
    if (FHasPushed) {
        FHasPushed = false;
        C = FnChar;
        Start = FnCharStart;
        return true;
    }
    return ReadBufferChar(C, Start);
}

bool TCustomScanner::TakeNonBlank(char32_t& C, std::size_t& Start)
{
    while (TakeChar(C, Start))
        if (!IsBlank(C))
            return true;
    return false;
}

// There is one slot, so a second push before a take would lose the first character. FsBufIdx stays
// behind the pushed character; token ends must therefore come from the character's start, not from
// FsBufIdx.
void TCustomScanner::PushBack(char32_t C, std::size_t Start)
{
    FHasPushed = true;
    FnChar = C;
    FnCharStart = Start;
}

// Unlike PushBack, this rewinds the buffer and undoes the line count. NextToken needs that because
// ReadNormal and ReadString go on directly from FsBufIdx and expect an empty slot.
void TCustomScanner::GiveBack(char32_t C, std::size_t Start)
{
    FsBufIdx = Start;
    if (C == '\n')
        --FLine;
}

std::size_t TCustomScanner::CharLength(std::size_t Index) const
{
    std::size_t P = Index;
    NextCodePoint(std::string_view(FsBuffer, FsBuflen), P);
    return P - Index;
}

// The result is always false, so a search that runs out of text can end with "return SetEof()".
// FTokenString is left to the caller.
bool TCustomScanner::SetEof()
{
    FToken = LexEofToken;
    FTokenIdx = -1;
    FidenIdx = -1;
    return false;
}

int TCustomScanner::NextToken()
{
    FPPosition = Position();
    FidenIdx = -1;
    FTokenIdx = -1;
    FTokenString = {};

    // With a pushed character waiting, FsBufIdx is already past it. Skipping blanks then would
    // join texts: pushed 'a' followed by " b" would be read as one token.
    if (!FHasPushed) {
        while (FsBufIdx < FsBuflen) {
            const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
            if (B > 32)
                break;
            if (B == '\n')
                ++FLine;
            ++FsBufIdx;
        }
    }
    char32_t C;
    std::size_t Start;
    if (!TakeNonBlank(C, Start)) {
        FToken = LexEofToken;
        return FToken;
    }

    const TLexToken* Def = nullptr;
    if (const TTokenList::TBucket* Bucket = FTokens->FindCharTokenList(C)) {
        // Two-character tokens first: the second character decides.
        char32_t C2;
        std::size_t Start2;
        // Say '<' is a single token and "</" a double one: "</" takes the double, while in "<a"
        // the 'a' is given back and '<' is used alone.
        if (Bucket->HasDouble && ReadBufferChar(C2, Start2)) {
            for (const TLexToken* D : Bucket->Items) {
                if (D->tkType == tktDouble && D->tkCharV.Contains(C2)) {
                    Def = D;
                    break;
                }
            }
            if (!Def)
                GiveBack(C2, Start2);
        }
        // FirstSingle is null when only two-character tokens begin with this character; without a
        // fitting second character the result is then LexUnknownToken.
        if (!Def)
            Def = Bucket->FirstSingle;
    }
    if (!Def) {
        FToken = LexUnknownToken;
        // An unknown token is exactly one character long, whatever its byte count, so repeated
        // calls still advance through the text.
        FTokenString = std::string_view(FsBuffer + Start, CharLength(Start));
        return FToken;
    }

    FToken = Def->tkToken;
    FTokenIdx = Def->Index;
    switch (Def->tkType) {
    case tktNormal:
        ReadNormal(*Def, Start);
        break;
    case tktString:
        ReadString(*Def);
        break;
    case tktDouble:
        // FsBufIdx is just past the second character here, so the difference covers both.
        FTokenString = std::string_view(FsBuffer + Start, FsBufIdx - Start);
        break;
    }
    return FToken;
}

void TCustomScanner::ReadNormal(const TLexToken& Def, std::size_t Start)
{
    const TLexCharSet& Valid = Def.tkCharV;
    std::size_t End;
    for (;;) {
        // ASCII characters in the set are consumed bytewise; a multi-byte character or a stopper
        // leaves the loop and is judged below as a whole character.
        while (FsBufIdx < FsBuflen) {
            const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
            if (B >= 0x80 || !Valid.Contains(B))
                break;
            if (B == '\n')
                ++FLine;
            ++FsBufIdx;
        }
        char32_t C;
        std::size_t CharStart;
        if (!ReadBufferChar(C, CharStart)) {
            End = FsBufIdx;
            break;
        }
        if (Valid.Contains(C))
            continue;
        // The stopper belongs to the next token. For "ab+" from 0, '+' is read at 2 and pushed
        // back, End is 2 and the text "ab", though FsBufIdx is already 3.
        PushBack(C, CharStart);
        End = CharStart;
        break;
    }
    FTokenString = std::string_view(FsBuffer + Start, End - Start);
    // Only identifiers can become keywords. FToken then changes to the keyword's token while
    // FTokenIdx still names the identifier's definition.
    if (FToken == LexIdentifierToken)
        LookUpKeyword();
}

void TCustomScanner::ReadString(const TLexToken& Def)
{
    const TLexCharSet& Close = Def.tkCharV;
    std::size_t Segment = FsBufIdx;  // the opening quote is dropped
    bool Unquoted = false;           // a doubled quote made the text non-contiguous
    std::size_t End;
    for (;;) {
        while (FsBufIdx < FsBuflen) {
            const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
            if (B >= 0x80 || Close.Contains(B))
                break;
            if (B == '\n')
                ++FLine;
            ++FsBufIdx;
        }
        char32_t C;
        std::size_t CharStart;
        // A string without a closing quote runs to the end of the text and is still returned as a
        // string token.
        if (!ReadBufferChar(C, CharStart)) {
            End = FsBufIdx;
            break;
        }
        if (!Close.Contains(C))
            continue;
        char32_t Next;
        std::size_t NextStart;
        if (ReadBufferChar(Next, NextStart)) {
            // The same quote twice stands for one and the string goes on. After the opening quote,
            // a''b' has quotes at 1 and 2: bytes 0 to 1 are appended as a', Segment becomes 3, and
            // the quote at 4 ends the string, giving a'b.
            if (Next == C) {
                if (!Unquoted)
                    FScratch.clear();
                Unquoted = true;
                FScratch.append(FsBuffer + Segment, NextStart - Segment);  // up to one quote
                Segment = FsBufIdx;
                continue;
            }
            // The character after the closing quote was read only to test for doubling, so it is
            // returned for the next token.
            PushBack(Next, NextStart);
        }
        End = CharStart;
        break;
    }
    if (!Unquoted) {
        FTokenString = std::string_view(FsBuffer + Segment, End - Segment);
        return;
    }
    FScratch.append(FsBuffer + Segment, End - Segment);
    FTokenString = FScratch;
}

void TCustomScanner::LookUpKeyword()
{
    if (!FIdens)
        return;
    const int Index = FIdens->IndexOf(FTokenString);
    if (Index < 0)
        return;
    FidenIdx = Index;
    FToken = FIdens->TokenOf(Index);
}

std::string TCustomScanner::sToken() const
{
    // A keyword's text comes first, because FTokenIdx would give the label of the identifier
    // definition instead.
    if (FidenIdx >= 0 && FIdens)
        return FIdens->Strings(FidenIdx);
    if (FTokenIdx < 0)
        return FToken == LexEofToken ? "Eof" : "Unknow";
    const std::string& Label = FTokens->getToken(FTokenIdx)->tkLabel;
    if (Label.empty())
        return "(" + IntToStr(FToken) + ")";
    return Label;
}

double TCustomScanner::TokenFloat() const
{
    return StrToFloat(FTokenString);
}

int TCustomScanner::TokenInt() const
{
    // Decimal only: the platform's reader would also take "x1F" as hexadecimal.
    std::string_view Digits = FTokenString;
    // One sign at most is removed, so "+-5" fails on the remaining '-' and a lone "-" fails as
    // empty. StrToInt still receives the text with its sign.
    if (!Digits.empty() && (Digits.front() == '-' || Digits.front() == '+'))
        Digits.remove_prefix(1);
    if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw EConvertError("'" + std::string(FTokenString) + "' is not a valid integer value");
    return StrToInt(FTokenString);
}

TScannerPosition TCustomScanner::Position() const
{
    TScannerPosition P;
    P.StreamPosition = FPosition;
    P.BufferPosition = static_cast<std::ptrdiff_t>(FsBufIdx);
    P.BufferId = FBufferId;
    // FsBufIdx lies past the last character read, so an offset of -1 makes the position name that
    // character. The offset counts characters and is only turned into bytes by Resolve.
    P.Offset = -1;
    return P;
}

char32_t TCustomScanner::PeekNextChar(int I)
{
    // The pushed-back character counts as number 0, so the buffer's characters shift by one.
    // Nothing is consumed: for "abc" with an empty slot, I = 2 gives 'c', and 0 is returned past
    // the end.
    if (FHasPushed) {
        if (I == 0)
            return FnChar;
        --I;
    }
    // The buffer holds the whole text, so nothing lies beyond its end.
    std::size_t P = FsBufIdx;
    for (; P < FsBuflen; --I) {
        const char32_t C = NextCodePoint(std::string_view(FsBuffer, FsBuflen), P);
        if (I == 0)
            return C;
    }
    return 0;
}

// Answers true at the end of the text, not on success.
bool TCustomScanner::ReadFirstChar(char32_t& C)
{
    std::size_t Start;
    if (TakeNonBlank(C, Start))
        return false;
    C = 0;
    return true;
}

std::ptrdiff_t TCustomScanner::Resolve(const TScannerPosition& P) const
{
    const auto Length = static_cast<std::ptrdiff_t>(FsBuflen);
    std::ptrdiff_t Index = P.BufferPosition;
    if (Index < 0 || Index > Length)
        return -1;
    // Stepping back skips continuation bytes so as to land on a character's start. In "aéb" (bytes
    // 61 C3 A9 62), position 3 with offset -1 goes to 2, a continuation byte, and then to 1, where
    // "é" begins.
    for (std::ptrdiff_t N = P.Offset; N < 0; ++N) {
        if (Index == 0)
            return -1;
        --Index;
        while (Index > 0 && IsContinuationByte(static_cast<unsigned char>(FsBuffer[Index])))
            --Index;
    }
    for (std::ptrdiff_t N = P.Offset; N > 0; --N) {
        if (Index >= Length)
            return -1;
        Index += static_cast<std::ptrdiff_t>(CharLength(static_cast<std::size_t>(Index)));
    }
    return Index;
}

std::string_view TCustomScanner::getText(const TScannerPosition& Start, const TScannerPosition& End) const
{
    const std::ptrdiff_t First = Resolve(Start);
    const std::ptrdiff_t Last = Resolve(End);
    // Unresolved or reversed positions give an empty text, as does an End at the very end of the
    // buffer, where no character begins.
    if (First < 0 || Last < First || Last >= static_cast<std::ptrdiff_t>(FsBuflen))
        return {};
    const auto Begin = static_cast<std::size_t>(First);
    // End is inclusive, so the last character's own length is added: for "aé", First 0 and Last 1
    // give Stop 3, all three bytes.
    const std::size_t Stop = static_cast<std::size_t>(Last) + CharLength(static_cast<std::size_t>(Last));
    return std::string_view(FsBuffer + Begin, Stop - Begin);
}

bool TCustomScanner::GotoTokenChars(int Token)
{
    const TLexToken* Def = FTokens->FindToken(Token);
    if (!Def)
        return false;
    const TLexCharSet& First = Def->tkCharF;
    char32_t C;
    std::size_t Start;
    // A waiting character that can begin the token is tried at once; any other is part of the
    // skipped text and is dropped.
    if (FHasPushed && First.Contains(FnChar))
        return NextToken() == Token;
    FHasPushed = false;
    for (;;) {
        // Text between tags goes through here: skip plain ASCII a byte at a time.
        while (FsBufIdx < FsBuflen) {
            const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
            if (B >= 0x80 || First.Contains(B))
                break;
            if (B == '\n')
                ++FLine;
            ++FsBufIdx;
        }
        if (!ReadBufferChar(C, Start)) {
            FTokenString = {};
            return SetEof();
        }
        if (First.Contains(C))
            break;
    }
    PushBack(C, Start);
    // Only the first character has been matched so far. NextToken may make another token of it, so
    // false doesn't always mean that the text has ended.
    return NextToken() == Token;
}

bool TCustomScanner::GotoToken(int Token)
{
    bool Found;
    for (;;) {
        NextToken();
        // The wanted token is tested before the end, so searching for LexEofToken itself succeeds.
        if (FToken == Token) {
            Found = true;
            break;
        }
        if (FToken == LexEofToken) {
            Found = false;
            break;
        }
    }
    FPPosition = Position() - 1;
    return Found;
}

bool TCustomScanner::GotoCloseToken(int Open, int Close)
{
    // The opening token has been read already, hence 1. Reading "( ) )" after it takes the depth
    // through 2 and 1 to 0, where the search ends. Open and Close must differ, since a token equal
    // to Open only raises the depth.
    int Depth = 1;
    bool Found;
    for (;;) {
        NextToken();
        if (FToken == LexEofToken) {
            Found = false;
            break;
        }
        if (FToken == Open)
            ++Depth;
        else if (FToken == Close && --Depth == 0) {
            Found = true;
            break;
        }
    }
    FPPosition = Position() - 1;
    return Found;
}

bool TCustomScanner::GotoCloseTokenChars(int Open, int Close)
{
    const TLexToken* OpenDef = FTokens->FindToken(Open);
    const TLexToken* CloseDef = FTokens->FindToken(Close);
    if (!OpenDef || !CloseDef)
        return false;
    // Nesting is counted by first characters, not by whole tokens, so each character that can
    // begin Open or Close changes the depth.
    const TLexCharSet& Opening = OpenDef->tkCharF;
    const TLexCharSet& Closing = CloseDef->tkCharF;
    int Depth = 1;
    for (;;) {
        char32_t C;
        std::size_t Start;
        // A waiting character has to be counted before the buffer behind it is skipped.
        if (!FHasPushed) {
            while (FsBufIdx < FsBuflen) {
                const unsigned char B = static_cast<unsigned char>(FsBuffer[FsBufIdx]);
                if (B >= 0x80 || (!IsBlank(B) && (Opening.Contains(B) || Closing.Contains(B))))
                    break;
                if (B == '\n')
                    ++FLine;
                ++FsBufIdx;
            }
        }
        if (!TakeNonBlank(C, Start)) {
            FTokenString = {};
            return SetEof();
        }
        if (Opening.Contains(C))
            ++Depth;
        // This is not an "else": a character that can begin both tokens raises and lowers the
        // depth, leaving it unchanged.
        if (Closing.Contains(C))
            --Depth;
        if (Depth == 0) {
            PushBack(C, Start);
            return NextToken() == Close;
        }
    }
}

bool TCustomScanner::GotoPattern(std::string_view Pattern)
{
    std::u32string Wanted;
    for (std::size_t P = 0; P < Pattern.size();)
        Wanted.push_back(NextCodePoint(Pattern, P));
    FTokenString = {};
    std::size_t Matched = 0;
    while (Matched < Wanted.size()) {
        char32_t C;
        std::size_t Start;
        // Blanks in the text are skipped, so "a b" matches the pattern "ab"; a blank inside
        // Pattern could never be matched. An empty Pattern succeeds without reading.
        if (!TakeNonBlank(C, Start))
            return SetEof();
        if (C == Wanted[Matched])
            ++Matched;
        else
            Matched = C == Wanted[0] ? 1 : 0;
    }
    FHasPushed = false;
    return true;
}

bool TCustomScanner::GotoWhileChars(const TLexCharSet& Chars)
{
    FScratch.clear();
    for (;;) {
        char32_t C;
        std::size_t Start;
        if (!TakeChar(C, Start)) {
            FTokenString = FScratch;
            return SetEof();
        }
        // Blanks are dropped even if Chars contains them, so the text is gathered in FScratch: "a
        // b;" with letters allowed gives "ab" and pushes ';' back.
        if (IsBlank(C))
            continue;
        if (!Chars.Contains(C)) {
            PushBack(C, Start);
            FTokenString = FScratch;
            return true;
        }
        FScratch.append(FsBuffer + Start, CharLength(Start));
    }
}

bool TCustomScanner::GotoEndOfPairChars(char32_t Open, char32_t Close)
{
    FScratch.clear();
    int Depth = 0;
    for (;;) {
        char32_t C;
        std::size_t Start;
        if (!TakeNonBlank(C, Start)) {
            FTokenString = FScratch;
            return SetEof();
        }
        FScratch.append(FsBuffer + Start, CharLength(Start));
        if (C == Open)
            ++Depth;
        else if (C == Close && --Depth <= 0) {
            FTokenString = FScratch;
            return true;
        }
    }
}

bool TCustomScanner::GotoEndOfLine()
{
    // A waiting character belongs to this line, so the text starts at it and not at FsBufIdx.
    const std::size_t LineStart = FHasPushed ? FnCharStart : FsBufIdx;
    for (;;) {
        char32_t C;
        std::size_t Start;
        if (!TakeChar(C, Start)) {
            FTokenString = std::string_view(FsBuffer + LineStart, FsBufIdx - LineStart);
            return SetEof();
        }
        // The line end is consumed but left out of the text. Of "\r\n" only '\r' is taken; the
        // '\n' remains, and NextToken later skips it as a blank.
        if (C == '\r' || C == '\n') {
            FTokenString = std::string_view(FsBuffer + LineStart, Start - LineStart);
            return true;
        }
    }
}

TStringScanner::TStringScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string Text)
    : TCustomScanner(Tokens, Idens), FString(std::move(Text))
{
    // Positions step back over characters, which needs well-formed UTF-8.
    if (!IsValidUtf8(FString))
        FString = SanitizeUtf8(FString);
    // This comes last because cleaning the text may give FString new storage, and the buffer
    // points straight into it.
    SetBuffer(FString.data(), FString.size());
}

bool TStringScanner::FillBuffer()
{
    // The whole text is in the buffer from the start, so there is nothing to load and reaching its
    // end is final.
    return BufferIndex() >= BufferLength();
}

namespace {

std::string ReadWholeStream(TStream& Stream)
{
    // Reading starts at the beginning wherever the caller had left the stream.
    Stream.SetPosition(0);
    std::string Bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    if (!Bytes.empty())
        Stream.ReadBuffer(Bytes.data(), Bytes.size());
    return Bytes;
}

std::string ReadWholeFile(std::string_view FileName)
{
    if (!FileExists(FileName))
        throw Exception("Filename " + std::string(FileName) + " not found");
    TFileStream File(FileName, fmOpenRead | fmShareDenyNone);
    return ReadWholeStream(File);
}

} // namespace

TStreamScanner::TStreamScanner(const TTokenList* Tokens, const TIdenList* Idens, TStream& Stream,
                               const TEncoding* Encoding)
    : TStringScanner(Tokens, Idens, DecodeText(ReadWholeStream(Stream), Encoding))
{
}

TStreamScanner::TStreamScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string DecodedText)
    : TStringScanner(Tokens, Idens, std::move(DecodedText))
{
}

TFileScanner::TFileScanner(const TTokenList* Tokens, const TIdenList* Idens, std::string_view FileName)
    : TStreamScanner(Tokens, Idens, DecodeText(ReadWholeFile(FileName), nullptr))
{
}

// ---------------------------------------------------------------------------
// Transitions

TTransitionList::~TTransitionList() = default;

int TTransitionList::Add(std::unique_ptr<TTransition> Transition)
{
    // The highest state and token set the table's size in Prepare. AnyState is no real state and
    // must not count.
    if (Transition->smEtatI != AnyState)
        FEMax = std::max(FEMax, Transition->smEtatI);
    FTMax = std::max(FTMax, Transition->smToken);
    FItems.push_back(std::move(Transition));
    FTable.clear();  // a table built before this row no longer holds
    return Count() - 1;
}

const TTransition* TTransitionList::getTransition(int Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

void TTransitionList::Prepare()
{
    int Shift = 0;
    // Each token gets a column of 2^Shift cells, with room for states 0 to FEMax and one any-state
    // cell. With FEMax = 3, five cells are needed, so Shift is 3; state 1 with token 2 is cell 1 +
    // 16 = 17, and that token's any-state cell is 4 + 16 = 20.
    while ((1LL << Shift) < static_cast<long long>(FEMax) + 2)
        ++Shift;
    FTShift = Shift;
    FTableSize = static_cast<std::size_t>(FEMax) + 1 + (static_cast<std::size_t>(FTMax) << Shift);
    std::vector<const TTransition*> Table(FTableSize + 1, nullptr);
    auto Put = [&Table](std::size_t Cell, const TTransition* T) {
        // Two rows for one cell are refused. An any-state row fills every state's cell of its
        // token, so it can't be combined with a row for a particular state and the same token.
        if (Table[Cell])
            InvalidTransition();
        Table[Cell] = T;
    };
    for (const auto& T : FItems) {
        if (T->smEtatI < AnyState || T->smToken < 0)
            InvalidTransition();
        const std::size_t Column = static_cast<std::size_t>(T->smToken) << Shift;
        if (T->smEtatI != AnyState) {
            Put(static_cast<std::size_t>(T->smEtatI) + Column, T.get());
            continue;
        }
        for (int State = 0; State <= FEMax; ++State)
            Put(static_cast<std::size_t>(State) + Column, T.get());
        Put(static_cast<std::size_t>(FEMax) + 1 + Column, T.get());
    }
    // The table is built aside and installed at the end, so a raise on the way leaves FTable as it
    // was.
    FTable = std::move(Table);
}

const TTransition* TTransitionList::Find(int State, int Token) const
{
    // Before Prepare the table is empty and nothing is found, so the analyser would stop in the
    // error state.
    if (FTable.empty() || State < 0 || State > FEMax || Token < 0 || Token > FTMax)
        return nullptr;
    return FTable[static_cast<std::size_t>(State) + (static_cast<std::size_t>(Token) << FTShift)];
}

const TTransition* TTransitionList::FindAny(int Token) const
{
    if (FTable.empty() || Token < 0 || Token > FTMax)
        return nullptr;
    return FTable[static_cast<std::size_t>(FEMax) + 1 + (static_cast<std::size_t>(Token) << FTShift)];
}

void TTransitionList::Clear()
{
    FItems.clear();
    FEMax = 0;
    FTMax = 0;
    FTable.clear();
    FTableSize = 0;
}

// ---------------------------------------------------------------------------
// Pile and analyser

void TLexPile::Push(std::string_view Value)
{
    // Popped strings stay in FItems above FCount, and their storage is reused here. A reference
    // obtained from Top or Strings may therefore change its text after a pop and a push.
    if (FCount < FItems.size())
        FItems[FCount].assign(Value);
    else
        FItems.emplace_back(Value);
    ++FCount;
}

void TLexPile::Pop(int N)
{
    if (N <= 0)
        return;
    // Popping more than the pile holds empties it without an error.
    FCount -= std::min(FCount, static_cast<std::size_t>(N));
}

const std::string& TLexPile::Strings(int Index) const
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= FCount)
        IndexError(Index);
    return FItems[static_cast<std::size_t>(Index)];
}

const std::string& TLexPile::Top(int N) const
{
    // Top(0) is the value pushed last; with three values Top(1) is Strings(1). Going below the
    // bottom raises EListError.
    return Strings(Count() - 1 - N);
}

TLexAnalyser::TLexAnalyser(TCustomScanner* AScanner, const TTransitionList* ATransitions)
    : FTransitions(ATransitions), FScanner(AScanner)
{
}

TLexAnalyser::~TLexAnalyser() = default;

void TLexAnalyser::Apply(const TTransition& T, int Token, const TlaTrace& Trace)
{
    // The target state is set before the actions run, so that an action can replace it, as the
    // Goto methods below do.
    FEtat = T.smEtatF == SameState ? FpEtat : T.smEtatF;
    if (T.smAction1)
        (this->*T.smAction1)(this, Token, FScanner->TokenString());
    // The token text is fetched again, so the second action sees what the first left in the
    // scanner, together with the original token number.
    if (T.smAction2)
        (this->*T.smAction2)(this, Token, FScanner->TokenString());
    if (Trace)
        Trace(this, FpEtat, Token, FEtat);
    // The next token is read only after the actions have used the current one. If an action moved
    // the scanner to a token, reading continues after that token.
    FScanner->NextToken();
}

int TLexAnalyser::Analyse(const TlaTrace& Trace)
{
    fAbort = false;
    for (;;) {
        const int Token = FScanner->Token();
        FpEtat = FEtat;
        // Error is the default: when no row is found nothing replaces it and the loop ends. FpEtat
        // keeps the state in which the token was tried, for SameState and Expected.
        FEtat = LexErrorState;
        // The any-state column serves states beyond the table only when the
        // state's own cell is empty, so no transition ever runs twice.
        const TTransition* T = FTransitions->Find(FpEtat, Token);
        if (!T)
            T = FTransitions->FindAny(Token);
        if (T)
            Apply(*T, Token, Trace);
        // An abort ends in LexEndState, whatever state the actions had chosen.
        if (fAbort)
            FEtat = LexEndState;
        if (FEtat == LexEndState || FEtat == LexErrorState)
            return FEtat;
    }
}

std::string TLexAnalyser::Expected() const
{
    std::string Result;
    const TTokenList* Tokens = FScanner->Tokens();
    const TIdenList* Idens = FScanner->Idens();
    for (int I = 0; I < FTransitions->Count(); ++I) {
        const TTransition* T = FTransitions->getTransition(I);
        // FpEtat is the state of the last step, so after an error this lists the tokens that its
        // rows would have taken, such as "a or b". A token with neither definition nor keyword
        // appears as "Token #12".
        if (T->smEtatI != FpEtat)
            continue;
        if (!Result.empty())
            Result += " or ";
        if (const TLexToken* Def = Tokens->FindToken(T->smToken)) {
            Result += Def->tkLabel;
            continue;
        }
        const int Keyword = Idens ? Idens->FindByToken(T->smToken) : -1;
        if (Keyword >= 0)
            Result += Idens->Strings(Keyword);
        else
            Result += "Token #" + IntToStr(T->smToken);
    }
    return Result;
}

// The signature is that of an action, so a transition can name this method directly to save the
// token's text.
void TLexAnalyser::Push(TLexAnalyser*, int, std::string_view Value)
{
    FPile.Push(Value);
}

void TLexAnalyser::Pop(int N)
{
    FPile.Pop(N);
}

void TLexAnalyser::Clear()
{
    // Analyse continues from FEtat, so a finished analyser needs this call before it can run
    // again. The scanner is not rewound.
    FEtat = LexStartState;
    FPile.Clear();
}

void TLexAnalyser::GotoTokenChars(int Next, int Token, int EofState)
{
    // This overrides the transition's own target state. EofState is chosen on any failure,
    // including an undefined token or a different token at the place found.
    FEtat = FScanner->GotoTokenChars(Token) ? Next : EofState;
}

void TLexAnalyser::GotoToken(int Next, int Token, int EofState)
{
    FEtat = FScanner->GotoToken(Token) ? Next : EofState;
}

void TLexAnalyser::GotoCloseToken(int Next, int Open, int Close, int EofState)
{
    FEtat = FScanner->GotoCloseToken(Open, Close) ? Next : EofState;
}

void TLexAnalyser::GotoCloseTokenChars(int Next, int Open, int Close, int EofState)
{
    // EofState also results when Open or Close has no definition, in which case the scanner has
    // not moved.
    FEtat = FScanner->GotoCloseTokenChars(Open, Close) ? Next : EofState;
}

void TLexAnalyser::GotoPattern(int Next, std::string_view Pattern, int EofState)
{
    FEtat = FScanner->GotoPattern(Pattern) ? Next : EofState;
}

void TLexAnalyser::GotoWhileChars(int Next, const TLexCharSet& Chars, int EofState)
{
    // Text that ends while the characters still match leads to EofState, though the characters
    // gathered remain as the token text.
    FEtat = FScanner->GotoWhileChars(Chars) ? Next : EofState;
}

void TLexAnalyser::GotoEndOfPairChars(int Next, char32_t Open, char32_t Close, int EofState)
{
    FEtat = FScanner->GotoEndOfPairChars(Open, Close) ? Next : EofState;
}

void TLexAnalyser::GotoEndOfLine(int Next, int EofState)
{
    // A last line without a line end leads to EofState, yet its text is still available from the
    // scanner.
    FEtat = FScanner->GotoEndOfLine() ? Next : EofState;
}
