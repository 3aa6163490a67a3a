// The program: every unit started in order, the hidden main form with its
// notification-area icon, the message loop, then the shutdown in reverse.

#include "programunits.h"
#include "uMainMonitor.h"

#include "dialogs.h"
#include "forms.h"

#include "appfolder.h"

#include "fileutil.h"
#include "units.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    // The platform's application comes first: fonts and images need it.
    QApplication App(argc, argv);
    try {
        TUnitsScope Units(ProgramUnits());
        Application->Initialize();
        // The program speaks French, and so do the platform's own dialogs.
        InstallQtTranslation("fr");
        Application->SetShowMainForm(false);
        Application->SetTitle("Moniteur");
        const std::string IconFile = ApplicationFolder() + "resources/default/moniteur.png";
        if (FileExists(IconFile))
            Application->LoadIcon(IconFile);
        TMainForm* MainForm = nullptr;
        Application->CreateForm(MainForm);
        Application->Run();
        // The main form's end (consoles, logout, icon, caller) needs every
        // unit still running.
        delete Application->MainForm();
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "moniteur: %s\n", E.what());
        return 1;
    }
}
