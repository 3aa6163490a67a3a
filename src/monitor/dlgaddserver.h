#pragma once

// The add-server dialog: lists the configured inter-process services and
// adds a TCP service to the configuration in memory, for a server whose
// automation service the configuration does not know.

#include "forms.h"

#include <string_view>

class TButton;
class TEdit;
class TListBox;

class Tdlgaddipcclient : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit Tdlgaddipcclient(TComponent* AOwner);

    TEdit* edtServer = nullptr;
    TEdit* edtService = nullptr;
    TEdit* edtPort = nullptr;
    TButton* Button1 = nullptr;
    TListBox* ListBox = nullptr;
    TButton* Button2 = nullptr;

    void FormCreate(TObject* Sender);
    // Lists every configured service with its settings.
    void Refresh();
    // Adds the TCP service typed (not as the default, the file left as it
    // is), reached on the host of "Serveur :" and the port of "TCP Port".
    // "Serveur :" may name a web address's "host:port", by which the
    // service is then known; anything but a host, or a host and a port,
    // raises EConvertError naming the field, and a port that is not a
    // decimal integer raises EConvertError: nothing is added.
    void Button1Click(TObject* Sender);
    // The host of Server ("host" or "host:port"); raises as Button1Click.
    static std::string_view TcpHostOf(std::string_view Server);
};
