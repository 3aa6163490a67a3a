// The TCP transport's reply reader: each input is served, as the server's
// whole answer, by a loopback listener that then closes the connection; the
// reply must end as a reply or as a text in the error stream. A pool client
// is reused, so the rebuilding of a connection the last input broke is
// walked too.

#include "fuzzutil.h"

#include "fwtcpclientpool.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_streamutils.h"

#include "fmtsettings.h"
#include "idtcpclient.h"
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
int ListenPort = 0;
TipcTcpClient* Client = nullptr;

void Serve(int Listener)
{
    for (;;) {
        int C = accept(Listener, nullptr, nullptr);
        if (C < 0)
            return;
        timeval T{2, 0};
        setsockopt(C, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
        char Head[16];
        std::size_t Got = 0;
        while (Got < sizeof Head) {
            ssize_t N = recv(C, Head + Got, sizeof Head - Got, 0);
            if (N <= 0)
                break;
            Got += static_cast<std::size_t>(N);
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
    FuzzStartUnits({&UnitSysUtils, &UnitIpcCst, &UnitIpcClient});
    int Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Listener, 16);
    socklen_t Len = sizeof A;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len);
    ListenPort = ntohs(A.sin_port);
    std::thread(Serve, Listener).detach();
    Input = new std::string;
    Client = new TipcTcpClient;
    TTcpClientPool::InitClient(*Client->TCPClient(), "127.0.0.1", ListenPort, 0, false, 2000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    {
        std::scoped_lock Guard(InputLock);
        Input->assign(FuzzText(Data, Size));
    }
    // Each input gets a connection of its own: the listener answers once.
    Client->TCPClient()->Disconnect();
    TParamStream Request(false);
    Request.WriteInteger(3);
    TMemoryStream Reply, Errors;
    TStream* Out = &Reply;
    TStream* Err = &Errors;
    FuzzRun([&] { Client->Request(11, &Request, Out, Err, 0, 0); });
    return 0;
}
