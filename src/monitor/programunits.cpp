/*
 * Fixes the order in which the program's units are started, as one constant list of pointers to
 * the TUnit objects named in it. The order is the content: a unit that relies on another one while
 * starting has to stand after it, and the group comments mark the layers this gives. The array
 * sits in the unnamed namespace, so other code reaches it through ProgramUnits alone, and whoever
 * starts the units and whoever tests them go over the same entries. A new unit needs its header
 * included here and its entry placed behind the units it builds on.
 */
#include "programunits.h"

#include "dlgAutoServ.h"
#include "dlgcodeprofiler.h"

#include "configxml.h"
#include "dbgresources.h"
#include "dbgsvrtrace.h"
#include "dbtreeview.h"
#include "exttreeview.h"

#include "codestat.h"
#include "actntoolbar.h"
#include "pageprnt.h"
#include "richcoolbar.h"
#include "rscctrls.h"
#include "startlists.h"
#include "sysprinters.h"
#include "ueditor.h"
#include "uexporter.h"
#include "uq7reader.h"
#include "xmlobject.h"
#include "xmlobjecttag.h"
#include "xmlschemas.h"
#include "gdelays.h"
#include "officestyle.h"
#include "popupmenu.h"
#include "rscmngr.h"
#include "stylemanager.h"
#include "uparsers.h"
#include "xmlcss.h"
#include "xmlsvg.h"
#include "xpathnodes.h"
#include "xslt.h"

#include "fwtcpclientpool.h"
#include "mime.h"
#include "wcst.h"
#include "webconfig.h"
#include "httptools.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_request.h"
#include "ipcclient.h"
#include "proxyconf.h"

#include "scrdocumentation.h"
#include "scrmanager.h"
#include "scrwrappers.h"
#include "umethods.h"
#include "vruntype.h"

#include "securitycontext.h"
#include "sysapplication.h"
#include "sysmail.h"
#include "uq7dbg.h"
#include "uq7glb.h"
#include "uq7umess.h"
#include "uq7url.h"

#include "xmldocmapper.h"

#include "systhread.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "uq7tools.h"
#include "ureldate.h"
#include "utranslate.h"

#include "clipbrd.h"
#include "dialogs.h"
#include "evtsounds.h"
#include "forms.h"
#include "guiunits.h"
#include "prnspool.h"
#include "messages.h"
#include "shellapi.h"

#include "graphics.h"
#include "imglist.h"
#include "resources.h"

#include "idhttp.h"

#include "classes.h"
#include "fmtsettings.h"
#include "nodearena.h"
#include "variants.h"

#include <initializer_list>

namespace {

// Its array lives as long as the list: for the whole program, and made
// before it starts, as the units are.
constinit const std::initializer_list<const TUnit*> Units = {
    // class library and platform
    &UnitNodeArena, &UnitSysUtils, &UnitClasses, &UnitUq7Reader, &UnitVariants, &UnitGraphics, &UnitImgList,
    &UnitResources, &UnitMessages, &UnitForms, &UnitDialogs, &UnitClipbrd, &UnitControls,
    &UnitShellApi, &UnitEventSounds, &UnitPrnSpool, &UnitNet,
    // base runtime, XML, settings and services
    &UnitSysThread, &UnitUq7Tools, &UnitULanguage, &UnitUq7cst, &UnitUTranslate,
    &UnitURelDate, &UnitXmlDocMapper, &UnitSecurityContext, &UnitUq7Glb, &UnitUq7UMess,
    &UnitUq7Url, &UnitSysMail, &UnitSysApplication, &UnitUq7Dbg,
    // server connection, script host, server list
    &UnitProxyConf, &UnitHttpTools, &UnitIpcCst, &UnitIpcClient, &UnitFwTcpClientPool,
    &UnitWebConfig, &UnitMime, &UnitWcst, &UnitIpcRequest, &UnitIpcClientConfig,
    &UnitVRuntype, &UnitUMethods, &UnitScrManager,
    // the per-user settings file
    &UnitConfigXml, &UnitDlgAutoServ,
    // editor, drawing, controls, scriptable classes, XML processing
    &UnitUParsers, &UnitGDelays, &UnitSysPrinters, &UnitUEditor, &UnitUExporter, &UnitPagePrnt,
    &UnitXmlCss, &UnitXmlSvg, &UnitRscMngr, &UnitRscCtrls, &UnitCodeImages, &UnitWinCursors,
    &UnitSharedStrings, &UnitRichCoolBar, &UnitOfficeStyle, &UnitStyleManager, &UnitPopupMenu,
    &UnitActnToolBar,
    &UnitScrDocumentation, &UnitScrWrappers, &UnitXPath, &UnitXslt, &UnitXmlSchemas,
    &UnitXmlObject, &UnitXmlObjectTags, &UnitCodeStat, &UnitDbTreeView, &UnitExtTreeView,
    // the consoles
    &UnitDbgSvrTrace, &UnitDlgCodeProfiler,
    // the explorer's pictures, last of all
    &UnitDbgResources
};

} // namespace

// Returning the list by value costs little: an initializer_list is a small handle, and copying it
// does not copy the array behind it. A caller walks the very pointers listed above, in that order,
// and cannot change them through it.
std::initializer_list<const TUnit*> ProgramUnits()
{
    // This may leave the function because the array belongs to a namespace-scope object. A braced
    // list built here instead would have an array that ends with the function, and the caller
    // would hold a handle to dead memory.
    return Units;
}
