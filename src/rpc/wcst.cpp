/*
 * Makes and reads session tokens, decodes and encodes URL and form texts, and builds the HTML page
 * of an error reply. A token is a 16-byte header and an AES-ciphered text, written together in
 * hexadecimal; reading takes the header as it comes, then deciphers as many blocks as its length
 * field asks for. Session values join an id and such a token with a dash, and the functions that
 * take them split at the first dash. The unit hooks put the error page in place at start and give
 * the former one back at the end.
 */
#include "wcst.h"
#include "utranslate.h"

#include "ipc_cst.h"
#include "xmlrpcprs.h"

#include "keyfile.h"
#include "uq7cryp.h"
#include "uq7cst.h"

#include "random.h"

#include "datetime.h"
#include "encoding.h"
#include "format.h"
#include "iduri.h"
#include "sysutils.h"
#include "units.h"
#include "ustring.h"

#include <array>
#include <cstring>

const TKeyFileSetting SessionEncoderKeySetting = {"session-encoder", "MONITEUR_SESSION_ENCODER_KEY_FILE",
                                                  "session-encoder.key", 32};

namespace {

// The header's 16-bit fields stand at 0 (its own size), 2 (kind), 12 (length of the plain text)
// and 14 (marker), with an 8-byte time from 4 to 11.
constexpr std::size_t HeaderSize = 16;
constexpr std::size_t MaxPlain = 256;
// Room for the longest text with its padding: 16 + (256 / 16 + 1) * 16 = 288 bytes.
constexpr std::size_t MaxRecord = HeaderSize + (MaxPlain / 16 + 1) * 16;
constexpr std::uint16_t KindAes = 3;
constexpr std::uint16_t KindDes = 0;
constexpr std::uint16_t Marker = 0xABAB;

using TRecord = std::array<std::uint8_t, MaxRecord>;

// Low byte first whatever the machine's own order, so Get16 reads back the same number: 0x0103 is
// stored as 03 01.
void Put16(TRecord& R, std::size_t At, std::uint16_t V)
{
    R[At] = static_cast<std::uint8_t>(V & 0xFF);
    R[At + 1] = static_cast<std::uint8_t>(V >> 8);
}

std::uint16_t Get16(const TRecord& R, std::size_t At)
{
    return static_cast<std::uint16_t>(R[At] | (R[At + 1] << 8));
}

void DefaultHeader(TRecord& R)
{
    R.fill(0);
    Put16(R, 0, HeaderSize);
    Put16(R, 2, KindAes);
    const double Time = Now();
    std::memcpy(&R[4], &Time, sizeof Time);
    Put16(R, 14, Marker);
}

// Rounds up to whole 16-byte blocks and adds a full one when the length already fits: 5 gives 16,
// 16 gives 32, 0 gives 16. There are thus 1 to 16 bytes of padding.
std::size_t PaddedSize(std::size_t Length) { return (Length / 16 + 1) * 16; }

// Wipes the key when it goes.
struct TSessionKey
{
    TQ7AesKey Bytes{};
    TSessionKey()
    {
        std::string Loaded = LoadKeyFile(SessionEncoderKeySetting);
        // Takes Bytes.size() bytes whatever was loaded, so the setting's length must not be less
        // than the size of TQ7AesKey.
        std::memcpy(Bytes.data(), Loaded.data(), Bytes.size());
        std::fill(Loaded.begin(), Loaded.end(), '\0');
    }
    ~TSessionKey() { std::fill(Bytes.begin(), Bytes.end(), std::uint8_t{0}); }
    // Not copyable, so the key stays in the one object whose destructor clears it.
    TSessionKey(const TSessionKey&) = delete;
    TSessionKey& operator=(const TSessionKey&) = delete;
};

bool ParseId(std::string_view Text, std::uint32_t& Id)
{
    // Read as 64 bits first, so that a number above 4294967295 or below 0 is refused instead of
    // wrapping into a valid id. Id is left untouched on failure.
    std::int64_t V = 0;
    if (!TryStrToInt64(Text, V) || V < 0 || V > 0xFFFFFFFFLL)
        return false;
    Id = static_cast<std::uint32_t>(V);
    return true;
}

std::uint32_t IdOrZero(std::string_view Text)
{
    std::uint32_t Id = 0;
    return ParseId(Text, Id) ? Id : 0;
}

constexpr std::string_view ErrorPageTemplate =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"fr\" xml:lang=\"fr\">\r\n"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>\r\n"
    "<body style=\"text-align:center\">\r\n"
    "<div style=\"background-color:yellow;border:2px solid black\">"
    "<span style=\"font-weight:bold\">$MSG</span><br><span>$DETAIL</span></div>\r\n"
    "</body>\r\n</html>\r\n";

} // namespace

// ------------------------------------------------------------ session tokens
std::string TSessionEncoder::Obfuscate(std::string_view S)
{
    const TSessionKey Key;
    TRecord R;
    DefaultHeader(R);
    std::string Plain = Utf8ToAnsi(S);
    // Cut in the 8-bit form, where a character is one byte; the record has no room for more than
    // MaxPlain bytes.
    if (Plain.size() > MaxPlain)
        Plain.resize(MaxPlain);
    // The true length goes into the header because the padding does not tell where the text ends.
    Put16(R, 12, static_cast<std::uint16_t>(Plain.size()));
    const std::size_t Padded = PaddedSize(Plain.size());
    std::memcpy(&R[HeaderSize], Plain.data(), Plain.size());
    std::array<std::uint8_t, 16> Noise{};
    // Between 1 and 16, so it fits in Noise. A text of 20 bytes has Padded 32 and Pad 12.
    const std::size_t Pad = Padded - Plain.size();
    RandomBytes(Noise.data(), Pad);
    for (std::size_t I = 0; I < Pad; ++I)
        R[HeaderSize + Plain.size() + I] = static_cast<std::uint8_t>(Noise[I] % 255);
    AesEncryptBuffer(Padded, &R[HeaderSize], Key.Bytes);

    return BinToHex(std::string_view(reinterpret_cast<const char*>(R.data()), HeaderSize + Padded));
}

std::string TSessionEncoder::UnObfuscate(std::string_view S)
{
    TRecord R;
    DefaultHeader(R);
    std::size_t Read = 0;
    // Two characters make one byte. With an odd count the last one has no partner, Low becomes -1
    // and the text is refused. Reading stops once the record is full.
    for (std::size_t I = 0; I < S.size() && Read < MaxRecord; I += 2, ++Read) {
        const int High = HexNibble(S[I]);
        const int Low = I + 1 < S.size() ? HexNibble(S[I + 1]) : -1;
        if (High < 0 || Low < 0)
            throw Exception("Unexpected character in hex string");
        R[Read] = static_cast<std::uint8_t>(High << 4 | Low);
    }
    // The length field decides how many blocks must be there: a length of 20 needs 16 + 32 = 48
    // bytes read. An empty text fails here too, as even length 0 needs 32.
    const std::size_t Length = Get16(R, 12);
    // A record cut short would otherwise be deciphered from the zeros after it.
    if (Length > MaxPlain || Read < HeaderSize + PaddedSize(Length))
        throw Exception(TranslateString("Jeton de session invalide."));
    const std::uint16_t Kind = Get16(R, 2);
    if (Kind == KindAes || Kind == KindDes) {
        const TSessionKey Key;
        if (Kind == KindAes) {
            AesDecryptBuffer(PaddedSize(Length), &R[HeaderSize], Key.Bytes);
        } else {
            TQ7DesKey Des{};
            // The DES material is the front of the same key, so one key file serves both kinds.
            std::memcpy(Des.data(), Key.Bytes.data(), Des.size());
            DesDecryptBuffer(PaddedSize(Length), &R[HeaderSize], Des);
            Des.fill(0);
        }
    }
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(&R[HeaderSize]), Length));
}

std::string TSessionEncoder::InternalCreateSessionToken(std::uint32_t)
{
    const std::string& Name = DefaultServerName();
    Assert(Name.size() < 256, "server name or host name is too long");
    return Name;
}

bool TSessionEncoder::CheckToken(std::string_view iObsufactedToken, std::uint32_t iSessionID)
{
    return UnObfuscate(iObsufactedToken) == InternalCreateSessionToken(iSessionID);
}

std::uint32_t TSessionEncoder::CheckSession(std::string_view iValue, bool isFormated)
{
    const auto Dash = iValue.find('-');
    if (Dash == std::string_view::npos)
        return isFormated ? 0 : IdOrZero(iValue);
    std::uint32_t Id = 0;
    // 0 stands for no session: an unreadable id and a token that does not match both give it.
    if (!ParseId(iValue.substr(0, Dash), Id))
        return 0;
    return CheckToken(iValue.substr(Dash + 1), Id) ? Id : 0;
}

std::uint32_t TSessionEncoder::DecodeSession(std::string_view iValue, bool isFormated)
{
    const auto Dash = iValue.find('-');
    if (Dash == std::string_view::npos)
        return isFormated ? 0 : IdOrZero(iValue);
    return IdOrZero(iValue.substr(0, Dash));
}

std::string TSessionEncoder::ExtractToken(std::string_view iValue)
{
    const auto Dash = iValue.find('-');
    if (Dash == std::string_view::npos)
        return {};
    // Unlike CheckToken, turns an unreadable token into an empty text, which DecodeServiceName
    // takes as no service.
    try {
        return UnObfuscate(iValue.substr(Dash + 1));
    } catch (const Exception&) {
        return {};
    }
}

bool TSessionEncoder::DecodeToken(std::string_view iToken, std::string& iServiceName, std::string&, std::string&,
                                  std::int32_t&)
{
    // The whole token is the service name; the other outputs keep what the caller put in them.
    iServiceName = iToken;
    return true;
}

std::string TSessionEncoder::DecodeServiceName(std::string_view iValue)
{
    const std::string Token = ExtractToken(iValue);
    if (Token.empty())
        return {};
    std::string Service, Computer, Node;
    std::int32_t Port = 0;
    return DecodeToken(Token, Service, Computer, Node, Port) ? Service : std::string();
}

std::string TSessionEncoder::GetThisHostName() { return GlbThisHostName(); }
std::int32_t TSessionEncoder::GetThisHostPort() { return GlbThisHostPort; }

// -------------------------------------------------------------- HTML utility
std::string THtmlUtility::HTTPDecode(std::string_view AStr)
{
    // Decoded bytes need not be valid UTF-8, so they are repaired before anyone uses them as text.
    std::string Decoded = TIdURI::URLDecode(AStr);
    return IsValidUtf8(Decoded) ? Decoded : SanitizeUtf8(Decoded);
}

std::string THtmlUtility::HTTPFormDecode(std::string_view AStr)
{
    std::string Bytes;
    Bytes.reserve(AStr.size());
    for (std::size_t I = 0; I < AStr.size(); ++I) {
        const char C = AStr[I];
        if (C == '+') {
            Bytes += ' ';
            continue;
        }
        if (C != '%') {
            Bytes += C;
            continue;
        }
        // The pair gives one "%" and both characters are consumed, so "%%41" decodes to "%41" and
        // not to "A".
        if (I + 1 < AStr.size() && AStr[I + 1] == '%') {
            Bytes += '%';
            ++I;
            continue;
        }
        // A "%" without two characters after it stays as it is.
        if (I + 2 >= AStr.size()) {
            Bytes += C;
            continue;
        }
        const int High = HexNibble(AStr[I + 1]);
        const int Low = HexNibble(AStr[I + 2]);
        // The position in the message counts from 1, hence I + 1.
        if (High < 0 || Low < 0)
            throw EConvertError(Format("Decode URL %s Pos %d", {std::string(AStr.substr(I, 3)), static_cast<int>(I + 1)}));
        Bytes += static_cast<char>(High << 4 | Low);
        // Two digits are consumed here and the loop steps over the "%" itself.
        I += 2;
    }
    // Read as UTF-8, handed back as the 8-bit code page holds it.
    return AnsiToUtf8(Utf8ToAnsi(SanitizeUtf8(Bytes)));
}

std::string THtmlUtility::HTTPEncode(std::string_view AStr)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    static constexpr std::string_view Kept = "!$'()*-.@_";
    const std::string Bytes = Utf8ToAnsi(AStr);
    std::string Result;
    Result.reserve(Bytes.size() * 3);
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        // A blank is not among the kept characters and becomes "%20", not "+". The range test
        // keeps bytes above 127 out of the search.
        const bool Plain = (B >= '0' && B <= '9') || (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') ||
                           (B >= 32 && B <= 127 && Kept.find(C) != std::string_view::npos);
        if (Plain) {
            Result += C;
            continue;
        }
        Result += '%';
        Result += Digits[B >> 4];
        Result += Digits[B & 0x0F];
    }
    return Result;
}

std::string THtmlUtility::ReplaceVarUrl(std::string_view url, std::string_view variable, std::string_view value)
{
    // With no "?" the whole url is the path, since substr takes npos as "to the end". With
    // variable "$V" and value "a b", "/$V?x=$V" becomes "/a b?x=a%20b".
    const auto Question = url.find('?');
    const std::string_view Path = url.substr(0, Question);
    const std::string_view Query = Question == std::string_view::npos ? std::string_view() : url.substr(Question + 1);
    std::string Result = StringReplace(Path, variable, value, {rfReplaceAll});
    const std::string NewQuery = StringReplace(Query, variable, HTTPEncode(value), {rfReplaceAll});
    // An empty query loses its question mark as well.
    if (!NewQuery.empty())
        Result += "?" + NewQuery;
    return Result;
}

// ------------------------------------------------------------ error page
void BuildHtmlErrorPage(std::string& Result, std::string_view ErrorMessage, std::int32_t ErrorCode)
{
    // The text known for the code is the headline and the given message goes below it; without
    // such a text the message is the headline. The same text is not shown twice.
    std::string Main = IpcErrorMessage(ErrorCode, {});
    std::string Detail;
    if (Main.empty())
        Main = ErrorMessage;
    else if (!SameText(ErrorMessage, Main))
        Detail = ErrorMessage;

    // Placed by position, so that a text holding "$DETAIL" stays text.
    const std::string_view T = ErrorPageTemplate;
    const auto MsgAt = T.find("$MSG");
    const auto DetailAt = T.find("$DETAIL");
    Result.assign(T.substr(0, MsgAt));
    Result += HtmlEscape(Main);
    // 4 and 7 are the lengths of "$MSG" and "$DETAIL". The template must hold both, in that order,
    // or the positions make no sense.
    Result += T.substr(MsgAt + 4, DetailAt - MsgAt - 4);
    Result += HtmlEscape(Detail);
    Result += T.substr(DetailAt + 7);
}

namespace {

THtmlErrorPageHook SavedHook = nullptr;

void InitializeWcst()
{
    // The former hook is kept so that FinalizeWcst can put it back; the two must be called as a
    // pair.
    SavedHook = HtmlErrorPageHook;
    HtmlErrorPageHook = &BuildHtmlErrorPage;
}

void FinalizeWcst() { HtmlErrorPageHook = SavedHook; }

} // namespace

const TUnit UnitWcst = {"wcst", &InitializeWcst, &FinalizeWcst};
