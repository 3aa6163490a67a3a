/*
 * Lets the user add a TCP service to the service list in memory and shows what that list holds.
 * The constructor builds the window from the form text, and the list box is filled when the form
 * is created and again after an addition. A click on "Ajouter" checks the server text and the port
 * first, then changes the shared GlbServerList, then redraws, so bad input raises while the list
 * is still as it was. The caller learns nothing from the dialog itself: it has to look the service
 * up again once the dialog has closed.
 */
#include "dlgaddserver.h"

#include "ipcclient.h"

#include "utranslate.h"

#include "stdctrls.h"

#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <string>

namespace {

// Component names here must match the names given to Field in the constructor, and the OnCreate
// and OnClick names must match entries of AddServerMethods.
constexpr char AddServerForm[] = R"(object dlgaddipcclient: Tdlgaddipcclient
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'dlgaddipcclient'
  ClientHeight = 371
  ClientWidth = 489
  Position = poOwnerFormCenter
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 489
    Height = 65
    Align = alTop
    BevelOuter = bvNone
    object Label1: TLabel
      Left = 8
      Top = 12
      Width = 50
      Height = 13
      Caption = 'Serveur :'
    end
    object Label2: TLabel
      Left = 160
      Top = 12
      Width = 50
      Height = 13
      Caption = 'Service : '
    end
    object Label3: TLabel
      Left = 312
      Top = 12
      Width = 50
      Height = 13
      Caption = 'TCP Port'
    end
    object edtServer: TEdit
      Left = 8
      Top = 32
      Width = 140
      Height = 21
      TabOrder = 0
    end
    object edtService: TEdit
      Left = 160
      Top = 32
      Width = 140
      Height = 21
      TabOrder = 1
    end
    object edtPort: TEdit
      Left = 312
      Top = 32
      Width = 80
      Height = 21
      TabOrder = 2
    end
    object Button1: TButton
      Left = 404
      Top = 30
      Width = 75
      Height = 25
      Caption = 'Ajouter'
      TabOrder = 3
      OnClick = Button1Click
    end
  end
  object ListBox: TListBox
    Left = 0
    Top = 65
    Width = 489
    Height = 265
    Align = alClient
    TabOrder = 4
  end
  object Panel2: TPanel
    Left = 0
    Top = 330
    Width = 489
    Height = 41
    Align = alBottom
    BevelOuter = bvNone
    object Button2: TButton
      Left = 404
      Top = 8
      Width = 75
      Height = 25
      Caption = 'OK'
      ModalResult = 1
      TabOrder = 0
    end
  end
end
)";

} // namespace

Tdlgaddipcclient::Tdlgaddipcclient(TComponent* AOwner) : TForm(AOwner)
{
    InitializeForm(AddServerForm, {Field(edtServer, "edtServer"), Field(edtService, "edtService"),
                                   Field(edtPort, "edtPort"), Field(Button1, "Button1"), Field(ListBox, "ListBox"),
                                   Field(Button2, "Button2")});
}

void Tdlgaddipcclient::FormCreate(TObject*)
{
    Refresh();
}

void Tdlgaddipcclient::Refresh()
{
    TStrings* Lines = ListBox->Items();
    Lines->Clear();
    Lines->Add("Liste des services :");
    // With no service list loaded, the heading stands alone.
    if (!GlbServerList || !GlbServerList->Servers())
        return;
    const TIPCServerList& Servers = *GlbServerList->Servers();
    for (int I = 0; I < Servers.Count(); ++I) {
        // Two entries for a service: its name, then its whole configuration as one text.
        Lines->Add(Format("%s : ", {Servers.Strings(I)}));
        Lines->Add(Format("%s", {Servers.getItem(I)->Configuration().Text()}));
    }
}

void Tdlgaddipcclient::Button1Click(TObject*)
{
    // Host below is a view into this string, so Server has to stay alive and unchanged until
    // AddTCPServer has returned.
    const std::string Server = Trim(edtServer->Text());
    const std::string_view Host = TcpHostOf(Server);
    // Converted before the list is touched, so a bad port raises with nothing added.
    const std::int32_t Port = StrToInt(edtPort->Text());
    if (GlbServerList && GlbServerList->Servers()) {
        TIPCServerConfig* Config =
            GlbServerList->Servers()->AddTCPServer(edtService->Text(), Host, Port, /*SetDefault=*/false);
        // Known by the server as typed, a web address's port included, so
        // that the address it was offered from finds it.
        Config->SetHostName(Server);
    }
    Refresh();
}

// Splits at the first colon and checks both halves: "srv01:8080" gives the host "srv01" and the
// port "8080", and returns "srv01". The result points into the caller's text and must not outlive
// it.
std::string_view Tdlgaddipcclient::TcpHostOf(std::string_view Server)
{
    const std::size_t Colon = Server.find(':');
    // Without a colon, find gives npos and substr takes the whole text as the host.
    const std::string_view Host = Server.substr(0, Colon);
    const std::string_view Port = Colon == std::string_view::npos ? std::string_view() : Server.substr(Colon + 1);
    const auto HostCharacter = [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' || C == '-' ||
               C == '_';
    };
    bool Valid = !Host.empty() && std::all_of(Host.begin(), Host.end(), HostCharacter);
    // The order matters: the length and digit tests come before std::stoi, which would otherwise
    // throw its own exceptions on "abc" or on a number too long for an int. Five digits give at
    // most 99999, which the last test then cuts to 65535.
    if (Colon != std::string_view::npos)
        Valid = Valid && !Port.empty() && Port.size() <= 5 &&
                Port.find_first_not_of("0123456789") == std::string_view::npos && std::stoi(std::string(Port)) <= 65535;
    if (!Valid)
        throw EConvertError(Format(
            TranslateString("Serveur : « %s » n'est pas une adresse TCP (un hôte, ou un hôte et un port : hôte:port)"),
            {std::string(Server)}));
    return Host;
}

namespace {

constexpr TMethodEntry AddServerMethods[] = {
    PublishedHandler<&Tdlgaddipcclient::FormCreate>("FormCreate"),
    PublishedHandler<&Tdlgaddipcclient::Button1Click>("Button1Click"),
};

} // namespace

constinit const TClassInfo Tdlgaddipcclient::ClassInfo =
    MakeClassInfo<Tdlgaddipcclient>("Tdlgaddipcclient", &TForm::ClassInfo, {}, AddServerMethods);
