#include "iduri.h"

#include "urlpassword.h"
#include "ustring.h"

#include <array>
#include <cstdint>

namespace {

// Bytes a request line cannot carry as they are: controls, blank, bytes above
// 0x7F and the unsafe characters of RFC 1738.
constexpr std::array<bool, 256> MakeUnsafe()
{
    std::array<bool, 256> T{};
    for (int I = 0; I < 256; ++I)
        T[static_cast<std::size_t>(I)] = I <= 0x20 || I >= 0x7F;
    for (char C : std::string_view("\"<>\\^`{|}"))
        T[static_cast<unsigned char>(C)] = true;
    return T;
}
constexpr std::array<bool, 256> Unsafe = MakeUnsafe();

bool Escaped(std::string_view S, std::size_t I, std::string_view AlsoUnsafe)
{
    const unsigned char C = static_cast<unsigned char>(S[I]);
    // A "%" that does not start an escape is itself escaped.
    if (C == '%')
        return !(I + 2 < S.size() && HexNibble(S[I + 1]) >= 0 && HexNibble(S[I + 2]) >= 0);
    return Unsafe[C] || AlsoUnsafe.find(static_cast<char>(C)) != std::string_view::npos;
}

std::string Encode(std::string_view S, std::string_view AlsoUnsafe)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Most addresses need no escape: they are taken whole.
    std::size_t First = 0;
    while (First < S.size() && !Escaped(S, First, AlsoUnsafe))
        ++First;
    std::string Result(S.substr(0, First));
    if (First == S.size())
        return Result;
    Result.reserve(S.size() + 16);
    for (std::size_t I = First; I < S.size(); ++I) {
        const unsigned char C = static_cast<unsigned char>(S[I]);
        if (!Escaped(S, I, AlsoUnsafe)) {
            Result += static_cast<char>(C);
            continue;
        }
        Result += '%';
        Result += Digits[C >> 4];
        Result += Digits[C & 15];
    }
    return Result;
}

} // namespace

void TIdURI::SetURI(std::string_view AURI)
{
    *this = TIdURI();
    std::string_view Rest = AURI;
    if (auto Hash = Rest.find('#'); Hash != std::string_view::npos) {
        FBookmark = Rest.substr(Hash + 1);
        Rest = Rest.substr(0, Hash);
    }
    if (auto Question = Rest.find('?'); Question != std::string_view::npos) {
        FParams = Rest.substr(Question + 1);
        Rest = Rest.substr(0, Question);
    }
    // The scheme and the authority where libcurl finds them, so that the
    // credentials it would read are the ones taken out ("http:/u:p@h/").
    std::size_t SchemeColon = 0, Start = 0, End = 0;
    FindURLAuthority(Rest, SchemeColon, Start, End);
    if (SchemeColon != std::string_view::npos) {
        // Blanks before the scheme stay in it: such an address is refused.
        FProtocol = Rest.substr(0, SchemeColon);
        std::string_view Authority = Rest.substr(Start, End - Start);
        Rest = Rest.substr(End);
        // The first "@" ends the credentials, as libcurl reads them: a
        // password holding one writes it "%40".
        if (auto At = Authority.find('@'); At != std::string_view::npos) {
            std::string_view Credentials = Authority.substr(0, At);
            Authority = Authority.substr(At + 1);
            auto Colon = Credentials.find(':');
            FUsername = Credentials.substr(0, Colon);
            if (Colon != std::string_view::npos)
                FPassword = Credentials.substr(Colon + 1);
        }
        std::size_t Colon = Authority.rfind(':');
        bool Bracketed = !Authority.empty() && Authority.front() == '[';
        if (Colon != std::string_view::npos && !(Bracketed && Authority.find(']', Colon) != std::string_view::npos)) {
            FHost = Authority.substr(0, Colon);
            FPort = Authority.substr(Colon + 1);
        } else {
            FHost = Authority;
        }
    }
    auto LastSlash = Rest.rfind('/');
    if (LastSlash == std::string_view::npos) {
        FPath = "/";
        FDocument = Rest;
        return;
    }
    FPath = Rest.substr(0, LastSlash + 1);
    FDocument = Rest.substr(LastSlash + 1);
}

std::string TIdURI::GetFullURI(bool WithCredentials, bool WithBookmark) const
{
    std::string Result;
    Result.reserve(FProtocol.size() + FUsername.size() + FPassword.size() + FHost.size() + FPort.size() + FPath.size() +
                   FDocument.size() + FParams.size() + FBookmark.size() + 16);
    if (!FProtocol.empty()) {
        Result += FProtocol;
        Result += "://";
    }
    if (WithCredentials && !FUsername.empty()) {
        Result += FUsername;
        if (!FPassword.empty())
            Result += ":" + FPassword;
        Result += "@";
    }
    // A host or port holding an "@" (an address with two in its authority)
    // is none: kept so that no request reads what precedes it as a user name.
    const auto AddNoAt = [&Result](const std::string& Part) {
        for (const char C : Part)
            if (C == '@')
                Result += "%40";
            else
                Result += C;
    };
    AddNoAt(FHost);
    if (!FPort.empty()) {
        Result += ':';
        AddNoAt(FPort);
    }
    if (FPath.empty())
        Result += '/';
    else
        Result += FPath;
    Result += FDocument;
    if (!FParams.empty()) {
        Result += '?';
        Result += FParams;
    }
    if (WithBookmark && !FBookmark.empty())
        Result += "#" + FBookmark;
    return Result;
}

std::string TIdURI::PathEncode(std::string_view S) { return Encode(S, "?#"); }

std::string TIdURI::ParamsEncode(std::string_view S) { return Encode(S, "#"); }

std::string TIdURI::URLEncode(std::string_view S)
{
    TIdURI U(S);
    U.SetPath(PathEncode(U.Path()));
    U.SetDocument(PathEncode(U.Document()));
    U.SetParams(ParamsEncode(U.Params()));
    std::string Result = U.GetFullURI(/*WithCredentials=*/true, /*WithBookmark=*/false);
    // An empty fragment stays: "x#" and "x" are different addresses. A
    // second "#" and the brackets are not fragment characters either.
    if (S.find('#') != std::string_view::npos)
        Result += "#" + Encode(U.Bookmark(), "#[]");
    return Result;
}

std::string TIdURI::URLDecode(std::string_view S)
{
    std::string Result;
    Result.reserve(S.size());
    for (std::size_t I = 0; I < S.size(); ++I) {
        if (S[I] == '%' && I + 2 < S.size() && HexNibble(S[I + 1]) >= 0 && HexNibble(S[I + 2]) >= 0) {
            Result += static_cast<char>(HexNibble(S[I + 1]) * 16 + HexNibble(S[I + 2]));
            I += 2;
            continue;
        }
        Result += S[I];
    }
    return Result;
}
