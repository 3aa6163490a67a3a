/*
 * Splits UTF-16 text into tokens and drives a table-based state machine with them. The scanner
 * refills a character buffer from its front stream, picks a token definition by the first
 * character, collects the token's text and then looks plain words up among the keywords. The
 * analyser pairs its state with the current token, finds the transition for the pair, runs up to
 * two actions and moves the scanner on. It uses the current token before it advances, so the
 * scanner must already stand on the first one when the analysis begins.
 */
#include "uq7lex.h"

#include "encoding.h"
#include "format.h"
#include "streams.h"
#include "ustring.h"

#include <algorithm>
#include <cstring>

namespace {

// Lies outside the range of char16_t, so no character read can be mistaken for it.
constexpr std::int32_t EndOfInput = -1;

bool IsBlank(std::int32_t C)
{
    // The lower bound keeps EndOfInput from counting as blank; without it the blank-skipping loops
    // would never stop at the end of the input.
    return C >= 0 && C <= 32;
}

bool InSet(const TscrCharSet& Set, std::int32_t C)
{
    // Characters above 255 belong to no set: they end a tktNormal token, and outside strings they
    // come out as unknown tokens.
    return C >= 0 && C <= 255 && Set.test(static_cast<std::size_t>(C));
}

bool IsHighSurrogate(std::int32_t C)
{
    return C >= 0xD800 && C <= 0xDBFF;
}

bool IsLowSurrogate(std::int32_t C)
{
    return C >= 0xDC00 && C <= 0xDFFF;
}

} // namespace

TscrCharSet MakeCharSet(std::string_view Chars, std::initializer_list<std::pair<int, int>> Ranges)
{
    TscrCharSet Set;
    // Chars is taken byte by byte, so it suits characters below 128. The cast keeps a negative
    // char from turning into a huge index.
    for (char C : Chars)
        Set.set(static_cast<unsigned char>(C));
    // Both ends are included and clipped to 0..255: {250, 300} sets 250 to 255, and a pair in
    // reverse order sets nothing.
    for (auto [First, Last] : Ranges)
        for (int C = std::max(First, 0); C <= std::min(Last, 255); ++C)
            Set.set(static_cast<std::size_t>(C));
    return Set;
}

// ---------------------------------------------------------------- tokens and keywords

TscrLexToken::TscrLexToken(TscrTokenType aType, std::int32_t aToken, std::string_view aLabel,
                           const TscrCharSet& aCharF, const TscrCharSet& aCharV)
    : tkType(aType), tkToken(aToken), tkLabel(aLabel), tkCharF(aCharF), tkCharV(aCharV)
{
}

int TscrTokenList::Add(std::unique_ptr<TscrLexToken> Token)
{
    FItems.push_back(std::move(Token));
    return Count() - 1;
}

TscrLexToken* TscrTokenList::getToken(int Index) const
{
    // sToken relies on the null answer, because FTokenIdx holds -1, -2 or -3 when no definition
    // applies.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[static_cast<std::size_t>(Index)].get();
}

int TscrIdenList::Add(std::string_view Name, std::int32_t Token)
{
    FItems.push_back({std::string(Name), Token});
    return Count() - 1;
}

const TLexIden* TscrIdenList::getIden(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return &FItems[static_cast<std::size_t>(Index)];
}

int TscrIdenList::FindByToken(std::int32_t Token) const
{
    // When several names share a token, the one added first is found.
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].Token == Token)
            return i;
    return -1;
}

std::string TscrIdenList::FindNameByToken(std::int32_t Token) const
{
    int Index = FindByToken(Token);
    return Index < 0 ? std::string() : FItems[static_cast<std::size_t>(Index)].Name;
}

// ---------------------------------------------------------------- scanner

TscrCustomScanner::TscrCustomScanner(TObject* aOwner, bool iUseDefault)
    : FOwner(aOwner), FsBuffer(std::make_unique<char16_t[]>(FsBufSize))
{
    // Without the defaults the table starts empty, and until definitions are added each nonblank
    // character becomes an unknown token.
    if (!iUseDefault)
        return;
    // The range starts at 64, so '@' counts as a letter along with A to Z.
    const TscrCharSet Letters = MakeCharSet("_", {{64, 90}, {'a', 'z'}});
    FTokens.Add(std::make_unique<TscrLexToken>(tktString, 4, "Comment", MakeCharSet("{"), MakeCharSet("}")));
    // Two entries share token 1 so that each quote is closed by its own kind: "it's" in double
    // quotes keeps its apostrophe.
    FTokens.Add(std::make_unique<TscrLexToken>(tktString, 1, "String", MakeCharSet("'"), MakeCharSet("'")));
    FTokens.Add(std::make_unique<TscrLexToken>(tktString, 1, "String", MakeCharSet("\""), MakeCharSet("\"")));
    // '#' can only open an identifier, while dots and digits can only continue one, so a name such
    // as Unit1.Name is a single token.
    FTokens.Add(std::make_unique<TscrLexToken>(tktNormal, 0, "Identifier", Letters | MakeCharSet("#"),
                                               Letters | MakeCharSet(".", {{'0', '9'}})));
    // Shares token 2 with Number; the '$' stays in the token text and so tells the two apart.
    FTokens.Add(std::make_unique<TscrLexToken>(tktNormal, 2, "HexNumber", MakeCharSet("$"),
                                               MakeCharSet("", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}})));
    // A minus sign is accepted only as the first character, so "1-2" gives the two tokens "1" and
    // "-2".
    FTokens.Add(std::make_unique<TscrLexToken>(tktNormal, 2, "Number", MakeCharSet("-", {{'0', '9'}}),
                                               MakeCharSet(".Ee", {{'0', '9'}})));
}

TscrCustomScanner::~TscrCustomScanner() = default;

TStream* TscrCustomScanner::Stream() const
{
    return FStreams.empty() ? nullptr : FStreams.front().get();
}

void TscrCustomScanner::SetStream(std::unique_ptr<TStream> Value)
{
    // The streams work as a stack: the newest is read first, from the next refill on, and the one
    // below it resumes when it is used up.
    if (Value)
        FStreams.insert(FStreams.begin(), std::move(Value));
}

bool TscrCustomScanner::FillBuffer()
{
    while (!FStreams.empty()) {
        TStream& Source = *FStreams.front();
        // Taken before the read, which moves it, so that FPosition becomes the character index of
        // the buffer's first element: byte 8192 gives 4096.
        std::int64_t BytePos = Source.Position();
        std::size_t Bytes = Source.Read(FsBuffer.get(), FsBufSize * sizeof(char16_t));
        // A stray last byte of an odd-sized source is no character.
        std::int32_t Chars = static_cast<std::int32_t>(Bytes / sizeof(char16_t));
        if (Chars > 0) {
            FPosition = static_cast<std::int32_t>(BytePos / 2);
            FsBufIdx = 0;
            FsBuflen = Chars;
            return true;
        }
        // A used-up stream is destroyed here, so once the whole input is read Stream() is null and
        // getText returns an empty text.
        FStreams.erase(FStreams.begin());
    }
    return false;
}

std::int32_t TscrCustomScanner::ReadChar()
{
    if (FsBufIdx >= FsBuflen && !FillBuffer())
        return EndOfInput;
    char16_t C = FsBuffer[static_cast<std::size_t>(FsBufIdx++)];
    // Lines are counted on the carriage return, so a CR LF pair counts once. UnreadChar takes the
    // count back.
    if (C == 13)
        ++FLine;
    return C;
}

void TscrCustomScanner::UnreadChar()
{
    // One step back works after each successful ReadChar, even one that refilled the buffer, since
    // the index is then at least 1. After EndOfInput nothing was consumed, so callers must not
    // step back.
    if (FsBufIdx <= 0)
        return;
    --FsBufIdx;
    if (FsBuffer[static_cast<std::size_t>(FsBufIdx)] == 13)
        --FLine;
}

// The held character first, then the input.
std::int32_t TscrCustomScanner::TakeChar()
{
    // Zero means that nothing is held. A held character has already passed through ReadChar, so
    // its line break is not counted twice.
    if (FnChar != 0)
        return std::exchange(FnChar, char16_t(0));
    return ReadChar();
}

void TscrCustomScanner::NextToken()
{
    // Each pending level turns one call into a mere countdown that leaves the current token in
    // place. Analyse calls this after each step, so the next state then sees the same token again.
    if (FSkipLevel > 0) {
        --FSkipLevel;
        return;
    }
    FPPosition = Position();
    // Must be reset, since sToken looks at the keyword index before the definition index.
    FidenIdx = -1;
    std::int32_t C = TakeChar();
    if (IsBlank(C)) {
        while (IsBlank(C))
            C = ReadChar();
        // Signalled once for a whole run of blanks, and not for blanks that end the input.
        if (C != EndOfInput)
            OnDelimiter(FOwner);
    }
    if (C == EndOfInput) {
        FTokenIdx = -1;
        FToken = -1;
        FTokenString.clear();
        return;
    }

    int Winner = -1;
    std::int32_t Second = EndOfInput;
    // Definitions are tried in the order they were added. tktDouble and tktStringN also test a
    // second character, so they must precede a shorter definition with the same start: with ':'
    // '=' listed before a single ':', the input ":x" puts the 'x' back and the single ':' wins.
    for (int i = 0; i < FTokens.Count() && Winner < 0; ++i) {
        const TscrLexToken& Def = *FTokens.getToken(i);
        if (!InSet(Def.tkCharF, C))
            continue;
        if (Def.tkType != tktDouble && Def.tkType != tktStringN) {
            Winner = i;
            break;
        }
        Second = ReadChar();
        if (Second == EndOfInput || InSet(Def.tkCharV, Second)) {
            Winner = i;
            break;
        }
        UnreadChar();
        Second = EndOfInput;
    }

    std::u16string Text;
    if (Winner < 0) {
        // A character that fits no definition is still delivered, as token -2 with itself as the
        // text, so transitions can be written for it.
        FTokenIdx = -2;
        FToken = -2;
        Text += static_cast<char16_t>(C);
        // A character outside the BMP stays whole.
        if (IsHighSurrogate(C)) {
            std::int32_t Low = ReadChar();
            if (IsLowSurrogate(Low))
                Text += static_cast<char16_t>(Low);
            else if (Low != EndOfInput)
                UnreadChar();
        }
        FTokenString = Utf16ToUtf8(Text);
        return;
    }

    const TscrLexToken& Def = *FTokens.getToken(Winner);
    FTokenIdx = Winner;
    FToken = Def.tkToken;
    switch (Def.tkType) {
    case tktNormal: {
        Text += static_cast<char16_t>(C);
        for (;;) {
            std::int32_t Next = ReadChar();
            if (Next == EndOfInput)
                break;
            if (!InSet(Def.tkCharV, Next)) {
                // The character that ended the token is kept for the next call: "Count(" yields
                // "Count", and the following token starts with '('.
                FnChar = static_cast<char16_t>(Next);
                break;
            }
            Text += static_cast<char16_t>(Next);
        }
        break;
    }
    case tktString:
    case tktStringN:
        for (;;) {
            std::int32_t Next = ReadChar();
            if (Next == EndOfInput)
                break;
            if (InSet(Def.tkCharV, Next)) {
                // A doubled closing character stands for one and the text goes on: 'it''s' reads
                // as it's. This holds for the Comment definition too, where "}}" adds a '}' and
                // does not close. Any other character read here is held for the next token.
                std::int32_t After = ReadChar();
                if (After == Next) {
                    Text += static_cast<char16_t>(Next);
                    continue;
                }
                if (After != EndOfInput)
                    FnChar = static_cast<char16_t>(After);
                break;
            }
            // Control characters are left out, so a text that spans two lines is joined without
            // its line break.
            if (Next >= 32)
                Text += static_cast<char16_t>(Next);
        }
        break;
    case tktDouble:
        Text += static_cast<char16_t>(C);
        // Second is still EndOfInput when the input stopped after the first character; appending
        // it would add a bogus 0xFFFF unit.
        if (Second != EndOfInput)
            Text += static_cast<char16_t>(Second);
        break;
    case tktSingle:
        Text += static_cast<char16_t>(C);
        break;
    }
    FTokenString = Utf16ToUtf8(Text);

    // Only plain words with token 0 can become keywords, so a quoted 'function' stays a String.
    // The comparison ignores case, and index -3 shows that FidenIdx, not the definition table,
    // describes the token.
    if (Def.tkType == tktNormal && FToken == 0) {
        for (int i = 0; i < FIdens.Count(); ++i) {
            const TLexIden& Iden = *FIdens.getIden(i);
            if (SameText(Iden.Name, FTokenString)) {
                FTokenIdx = -3;
                FidenIdx = i;
                FToken = Iden.Token;
                break;
            }
        }
    }
}

std::string TscrCustomScanner::sToken() const
{
    std::string Label;
    // The end is tested before the keyword, because a GotoIden that ran to the end leaves FidenIdx
    // on the keyword it was looking for.
    if (FToken == -1)
        Label = "Eof";
    else if (FToken == -2)
        Label = "Unknow";
    else if (const TLexIden* Iden = FIdens.getIden(FidenIdx))
        Label = Iden->Name;
    else if (const TscrLexToken* Def = FTokens.getToken(FTokenIdx))
        Label = Def->tkLabel;
    if (Label.empty())
        Label = "(" + std::to_string(FToken) + ")";
    return Label;
}

double TscrCustomScanner::TokenFloat() const
{
    return StrToFloat(FTokenString);
}

std::int32_t TscrCustomScanner::TokenInt() const
{
    return StrToInt(FTokenString);
}

std::string TscrCustomScanner::getText(std::int32_t ps, std::int32_t pe) const
{
    TStream* Source = Stream();
    if (!Source)
        return {};
    // ps and pe are character indexes, both included and clipped to the stream: 2 and 4 read three
    // characters from byte 4.
    std::int64_t SourceChars = Source->Size() / 2;
    std::int64_t First = std::max<std::int64_t>(ps, 0);
    std::int64_t Last = std::min<std::int64_t>(pe, SourceChars - 1);
    if (Last < First)
        return {};
    std::u16string Text(static_cast<std::size_t>(Last - First + 1), u'\0');
    // FillBuffer continues from the stream's own position, so it must be put back or the scanner
    // would lose its place.
    std::int64_t Saved = Source->Position();
    Source->SetPosition(First * 2);
    std::size_t Got = Source->Read(Text.data(), Text.size() * sizeof(char16_t));
    Source->SetPosition(Saved);
    Text.resize(Got / sizeof(char16_t));
    return Utf16ToUtf8(Text);
}

std::size_t TscrCustomScanner::getpzText(std::int32_t ps, std::int32_t pe, std::span<char> Dest) const
{
    if (Dest.empty())
        return 0;
    std::string Text = getText(ps, pe);
    // One byte is reserved for the final zero, which the returned length leaves out. With "aé" (3
    // bytes) and a Dest of 3, the length drops from 2 to 1 rather than split the é.
    std::size_t Length = std::min(Text.size(), Dest.size() - 1);
    // Never end inside a UTF-8 sequence.
    while (Length > 0 && Length < Text.size() && (static_cast<unsigned char>(Text[Length]) & 0xC0) == 0x80)
        --Length;
    std::memcpy(Dest.data(), Text.data(), Length);
    Dest[Length] = '\0';
    return Length;
}

// Searches the characters themselves instead of tokens, so the text passed over need not fit the
// token table. Case and blanks are ignored. On success the next token starts right after the
// keyword, while FTokenString keeps its earlier text.
bool TscrCustomScanner::GotoIden(std::int32_t tk)
{
    FPPosition = Position();
    FidenIdx = FIdens.FindByToken(tk);
    if (FidenIdx < 0)
        return false;
    const std::string Wanted = UpperCase(FIdens.getIden(FidenIdx)->Name);
    const std::u16string WantedUnits = Utf8ToUtf16(Wanted);
    if (WantedUnits.empty())
        return false;
    std::size_t Matched = 0;
    for (;;) {
        std::int32_t C = TakeChar();
        while (IsBlank(C))
            C = ReadChar();
        if (C == EndOfInput) {
            FToken = -1;
            return false;
        }
        if (UpCase(static_cast<char16_t>(C)) != WantedUnits[Matched]) {
            Matched = 0;
            continue;
        }
        if (++Matched == WantedUnits.size())
            break;
    }
    // Goes back from the end of the keyword to its first letter, counting the letters without any
    // blanks between them.
    FPPosition = Position() - static_cast<std::int32_t>(WantedUnits.size());
    FToken = tk;
    return true;
}

TscrStringScanner::TscrStringScanner(TObject* aOwner, bool iUseDefault, std::string_view aString)
    : TscrCustomScanner(aOwner, iUseDefault)
{
    // The text is stored as UTF-16 because FillBuffer reads char16_t units.
    auto Source = std::make_unique<TStringStream>(aString, &TEncoding::Unicode());
    Source->SetPosition(0);
    SetStream(std::move(Source));
}

// ---------------------------------------------------------------- transitions

TscrTransition::TscrTransition(std::int32_t aEtatI, std::int32_t aToken, std::int32_t aEtatF,
                               const TsmAction& aAction1, const TsmAction& aAction2)
    : smEtatI(aEtatI), smToken(aToken), smEtatF(aEtatF), smAction1(aAction1), smAction2(aAction2)
{
}

TscrTransitionList::TscrTransitionList()
{
    SetDuplicates(dupAccept);
}

TscrTransitionList::~TscrTransitionList()
{
    // Done here because virtual calls made in the base destructor no longer reach this class.
    Clear();
}

TscrTransition* TscrTransitionList::getTransition(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return static_cast<TscrTransition*>(Items(Index));
}

TscrTransition* TscrTransitionList::FindTransition(std::int32_t aEtat, std::int32_t aToken) const
{
    // A probe for the search: Compare looks at state and token alone, so the target state given
    // here has no effect.
    TscrTransition Key(aEtat, aToken, 0);
    int Index = 0;
    if (!Find(&Key, Index))
        return nullptr;
    return getTransition(Index);
}

// Sorts by state, then by token. Find depends on this order, and Expected lists its labels in it.
int TscrTransitionList::Compare(void* Item1, void* Item2) const
{
    const auto* A = static_cast<const TscrTransition*>(Item1);
    const auto* B = static_cast<const TscrTransition*>(Item2);
    if (A->smEtatI != B->smEtatI)
        return A->smEtatI < B->smEtatI ? -1 : 1;
    if (A->smToken != B->smToken)
        return A->smToken < B->smToken ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------- analyser

TscrLexAnalyser::TscrLexAnalyser(TscrCustomScanner* aScanner) : FScanner(aScanner) {}

TscrLexAnalyser::~TscrLexAnalyser() = default;

std::int32_t TscrLexAnalyser::TopToken() const
{
    // An empty pile gives -2, the same code as an unknown token.
    return FPile.empty() ? -2 : FPile.back().Token;
}

std::int32_t TscrLexAnalyser::Analyse(const TscrLaTrace& aTrace)
{
    do {
        std::int32_t Token = FScanner->Token();
        FpEtat = FEtat;
        // Error is assumed until a transition is found. FpEtat keeps the state that was left,
        // which Expected needs to name the tokens it would have taken.
        FEtat = EtatError;
        const TscrTransition* Step = FTrans.FindTransition(FpEtat, Token);
        if (Step)
            FEtat = Step->smEtatF;
        else if ((Step = FTrans.FindTransition(-1, Token)))
            FEtat = Step->smEtatF == -1 ? FpEtat : Step->smEtatF;
        // Leaves without advancing, so the refused token is still current for an error message.
        if (!Step)
            break;
        // Copies: an action may change the transitions.
        TsmAction Action1 = Step->smAction1, Action2 = Step->smAction2;
        // A copy, so the view given to the actions stays valid even if one of them moves the
        // scanner. The new state is already set, which lets an action redirect it through
        // GotoToken.
        const std::string Value = FScanner->TokenString();
        if (Action1)
            Action1(this, Token, Value);
        if (Action2)
            Action2(this, Token, Value);
        if (aTrace)
            aTrace(this, FpEtat, Token, FEtat);
        // Also runs after the step that reaches EtatEnd, so the scanner then stands one token
        // further.
        FScanner->NextToken();
    } while (FEtat != EtatEnd && FEtat != EtatError);
    return FEtat;
}

void TscrLexAnalyser::Push(TscrLexAnalyser*, std::int32_t Token, std::string_view value)
{
    // The text is copied because the view passed in lasts no longer than the step.
    FPile.push_back({std::string(value), Token});
}

void TscrLexAnalyser::Pop(int n)
{
    // A count larger than the pile empties it, and zero or less removes nothing.
    while (n-- > 0 && !FPile.empty())
        FPile.pop_back();
}

void TscrLexAnalyser::Clear()
{
    // Resets only the state and the pile; the scanner keeps its place and the transitions remain.
    FEtat = EtatStart;
    FPile.clear();
}

void TscrLexAnalyser::GotoToken(const TscrLaTrace&, std::int32_t iNextEtat, std::int32_t iToken)
{
    FScanner->GotoIden(iToken);
    // Success is read from the current token, which GotoIden sets to iToken when it finds the
    // keyword and to -1 at the end of the input.
    FEtat = FScanner->Token() == iToken ? iNextEtat : EtatError;
}

std::string TscrLexAnalyser::Expected() const
{
    std::string Result;
    for (int i = 0; i < FTrans.Count(); ++i) {
        const TscrTransition& T = *FTrans.getTransition(i);
        // Transitions from state -1 are normally passed over here, so tokens accepted everywhere
        // are not listed.
        if (T.smEtatI != FpEtat)
            continue;
        std::string Label;
        // The first definition with the token gives the label, then the keyword name, then the
        // number. With the default table, transitions on 0 and 2 give "Identifier or HexNumber",
        // as HexNumber comes before Number.
        for (int k = 0; k < FScanner->Tokens().Count() && Label.empty(); ++k)
            if (FScanner->Tokens().getToken(k)->tkToken == T.smToken)
                Label = FScanner->Tokens().getToken(k)->tkLabel;
        if (Label.empty())
            Label = FScanner->Idens().FindNameByToken(T.smToken);
        if (Label.empty())
            Label = "Token #" + std::to_string(T.smToken);
        if (!Result.empty())
            Result += " or ";
        Result += Label;
    }
    return Result;
}
