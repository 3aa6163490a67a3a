// The HTTP client's reply reader: each input is served, as the server's
// whole answer, by a loopback listener that then closes the connection; the
// request must end with a reply or one of the client's documented failures.
// The first byte chooses the verb: a GET into a stream, a GET as text, a
// HEAD or a POST. One client serves every input, so a connection that an
// input left broken is dropped and a new one made.

#include "fuzzutil.h"

#include "fmtsettings.h"
#include "idhttp.h"
#include "streams.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex InputLock;
std::string* Input = nullptr;  // the answer of the next connection
std::string* Url = nullptr;
TIdCustomHTTP* Client = nullptr;

void Serve(int Listener)
{
    for (;;) {
        const int C = accept(Listener, nullptr, nullptr);
        if (C < 0)
            return;
        timeval T{2, 0};
        setsockopt(C, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
        std::string Request;
        char Buf[4096];
        while (Request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t N = recv(C, Buf, sizeof Buf, 0);
            if (N <= 0)
                break;
            Request.append(Buf, static_cast<std::size_t>(N));
        }
        std::string Answer;
        {
            std::scoped_lock Guard(InputLock);
            Answer = Input ? *Input : std::string();
        }
        send(C, Answer.data(), Answer.size(), MSG_NOSIGNAL);
        close(C);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitNet});
    const int Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Listener, 16);
    socklen_t Len = sizeof A;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
    std::thread(Serve, Listener).detach();
    Input = new std::string;
    Url = new std::string("http://127.0.0.1:" + std::to_string(ntohs(A.sin_port)) + "/app/x");
    Client = new TIdCustomHTTP(nullptr);
    // An answer that stops short of what it announces ends with the closed
    // connection; the time-out only guards against a listener gone astray.
    Client->SetReadTimeout(5000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Text = FuzzText(Data, Size);
    const int Verb = FuzzChoice(Text, 4);
    {
        std::scoped_lock Guard(InputLock);
        Input->assign(Text);
    }
    FuzzRun([&] {
        switch (Verb) {
        case 0: {
            TMemoryStream Out;
            Client->Get(*Url, &Out);
            break;
        }
        case 1:
            (void)Client->Get(*Url, {304, 404});
            break;
        case 2:
            Client->Head(*Url);
            break;
        default: {
            TMemoryStream Body, Out;
            Body.Write("{}", 2);
            Body.SetPosition(0);
            Client->Post(*Url, &Body, &Out);
            break;
        }
        }
    });
    return 0;
}
