#pragma once

// The add-server dialog: lists the configured inter-process services and
// adds a TCP service to the configuration in memory, for a server whose
// automation service the configuration does not know.

#include "forms.h"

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
    // is); a port that is not a decimal integer raises EConvertError and
    // adds nothing.
    void Button1Click(TObject* Sender);
};
