#pragma once

// Helpers of the program's tests: one stand-in for the whole binary, the
// login on it, a private temporary folder for "monitor.xml", and the
// settings unit started inside it.

#include "standin.h"
#include "testfiles.h"

#include "configxml.h"
#include "httpLogin.h"

#include "forms.h"
#include "guitest.h"
#include "stdctrls.h"

#include "units.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The binary run with this option and a unit's name starts that unit of
// the program after only what it declares it needs, then stops them all:
// 0 when that went well.
inline constexpr std::string_view UnitAloneOption = "--start-unit-alone=";
int StartUnitAlone(std::string_view Name);

// The stand-in of the whole test binary, started on first use; each test
// resets it.
TStandIn& StandIn();

// "http://127.0.0.1:P/app/server/rpc.vexa/": the base the login builds.
inline std::string ServiceBase()
{
    return StandIn().Base() + "/app/server/rpc.vexa/";
}

// Logs in as admin through the real login dialog on the stand-in: the
// session's address, or an empty text when the login failed.
inline std::string LogInAsAdmin(TXMLRPCHttpRequest& Caller)
{
    TfrmHttpLogin Login(nullptr);
    Login.SetXMLRPCHttpRequest(&Caller);
    Login.cbURL->SetText(StandIn().Base() + "/app");
    Login.CheckURL();
    Login.edUserName->SetText("admin");
    Login.edUserNameExit(Login.edUserName);
    Login.edPassword->SetText("admin");
    ClickControl(Login.bbConnect);
    return Login.LoggedOn() ? Login.Url() : std::string();
}

// Runs Script on the login dialog once its modal loop has started (calls
// made before it, such as the logout, run local loops of their own); a
// dialog the script leaves open is cancelled.
inline void WhenLoginShows(std::function<void(TfrmHttpLogin&)> Script)
{
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Script] {
        for (int I = 0; I < Screen->FormCount(); ++I) {
            auto* Dialog = dynamic_cast<TfrmHttpLogin*>(Screen->Forms(I));
            if (!Dialog || !Dialog->Modal())
                continue;
            Poll->stop();
            Poll->deleteLater();
            RunHandler([&] { Script(*Dialog); });
            if (Dialog->ModalResult() == mrNone)
                Dialog->SetModalResult(mrCancel);
            return;
        }
    });
    Poll->start(5);
}

inline void LogIn(TfrmHttpLogin& Dialog, const std::string& Address)
{
    Dialog.cbURL->SetText(Address);
    Dialog.cbURLExit(Dialog.cbURL);
    Dialog.edUserNameEnter(Dialog.edUserName);
    Dialog.edUserName->SetText("admin");
    Dialog.edUserNameExit(Dialog.edUserName);
    Dialog.edPassword->SetText("admin");
    ClickControl(Dialog.bbConnect);
}

// MONITEUR_TEMP_DIR pointed at a new folder and the settings file unit
// started there for the scope; the stand-in's key as the program's key.
class TSettingsScope
{
public:
    TSettingsScope()
    {
        ::setenv("MONITEUR_TEMP_DIR", (FTemp.Path() + "/temp").c_str(), 1);
        ::setenv("MONITEUR_SID_KEY_FILE", (StandIn().Folder() + "/sid.key").c_str(), 1);
        FMark = StartUnits({&UnitConfigXml});
    }
    ~TSettingsScope()
    {
        StopUnits(FMark);
        ::unsetenv("MONITEUR_TEMP_DIR");
    }
    TSettingsScope(const TSettingsScope&) = delete;
    TSettingsScope& operator=(const TSettingsScope&) = delete;

    const std::string& Root() const { return FTemp.Path(); }
    std::string SettingsFile() const { return FTemp.Path() + "/temp/Tarvel/monitor.xml"; }
    // Starts the settings unit again, so the file is read afresh.
    void Reload()
    {
        StopUnits(FMark);
        FMark = StartUnits({&UnitConfigXml});
    }

private:
    TTempFolder FTemp;
    std::size_t FMark = 0;
};
