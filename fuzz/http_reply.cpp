// The HTTP client's reply reader: each input is served, as the server's
// whole answer, by a loopback listener that then closes the connection; the
// request must end with a reply or one of the client's documented failures.
// The first byte chooses the verb: a GET into a stream, a GET as text, a
// HEAD or a POST. One client serves every input, so a connection that an
// input left broken is dropped and a new one made. It holds credentials, so
// that a 401 has its challenges read and answered (the listener then serves
// the same answer again). Its cookie manager reads each Set-Cookie header,
// and each is read once more as set by a host name, where the domain rules
// ask the public suffix list, over plain http and over https (Secure
// cookies and the bounds of one reply); the manager is emptied after each
// input. A Location header is read as the log and the login history read
// an address: the password found lies within it, and the address kept
// without it never grows. A failure's message, whatever the reply held
// (its status line, its headers, its page), is UTF-8 without a control
// character: it is shown, and cut at none.

#include "fuzzutil.h"

#include "fmtsettings.h"
#include "idhttp.h"
#include "iduri.h"
#include "urlpassword.h"
#include "streams.h"
#include "ustring.h"

#include <cstdlib>

namespace {

std::string* Url = nullptr;
TIdCustomHTTP* Client = nullptr;
TIdCookieManager* Cookies = nullptr;

bool RequestWhole(std::string_view Request)
{
    return Request.find("\r\n\r\n") != std::string_view::npos;
}

// One request of the verb chosen.
void Ask(int Verb)
{
    switch (Verb) {
    case 0: {
        TMemoryStream Out;
        Client->Get(*Url, &Out);
        break;
    }
    case 1: (void)Client->Get(*Url, {304, 404}); break;
    case 2: Client->Head(*Url); break;
    default: {
        TMemoryStream Body, Out;
        Body.Write("{}", 2);
        Body.SetPosition(0);
        Client->Post(*Url, &Body, &Out);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitNet});
    const int Port = FuzzServeAnswers(RequestWhole);
    Url = new std::string("http://127.0.0.1:" + std::to_string(Port) + "/app/x");
    Client = new TIdCustomHTTP(nullptr);
    // An answer that stops short of what it announces ends with the closed
    // connection; the time-out only guards against a listener gone astray.
    Client->SetReadTimeout(5000);
    Client->SetHTTPOptions(hoInProcessAuth);
    Client->Request().Username = "admin";
    Client->Request().Password = "S3cret";
    Cookies = new TIdCookieManager(nullptr);
    Client->SetCookieManager(Cookies);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    const int Verb = FuzzChoice(Text, 4);
    FuzzSetAnswer(Text);
    FuzzRun([&] {
        try {
            Ask(Verb);
        } catch (const Exception& E) {
            for (const char C : E.Message())
                if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
                    std::abort();
            if (!IsValidUtf8(E.Message()))
                std::abort();
            throw;
        }
    });
    (void)Cookies->CookieHeader("127.0.0.1", "/app/x", false);
    // Read once more as set by host names, over plain http (where Secure
    // cookies are refused) and then over https.
    Cookies->AddReplyCookies(Client->Response().RawHeaders, "www.a.example.co.uk", "/app/x", false);
    Cookies->AddReplyCookies(Client->Response().RawHeaders, "a.example.co.uk", "/app/x", true);
    (void)Cookies->CookieHeader("b.example.co.uk", "/app/x", true);
    for (const auto& [Name, Value] : Client->Response().RawHeaders) {
        if (!SameText(Name, "Location"))
            continue;
        std::size_t UserStart = 0, Colon = 0, At = 0;
        if (FindURLPassword(Value, UserStart, Colon, At) && !(UserStart <= Colon && Colon < At && At < Value.size()))
            std::abort();
        if (URLWithoutPassword(Value).size() > Value.size())
            std::abort();
        (void)TIdURI(Value).GetFullURI(/*WithCredentials=*/true, /*WithBookmark=*/true);
    }
    Cookies->Clear();
    return 0;
}
