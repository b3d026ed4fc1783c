// Audio links gathered from a web page.
#include "rules/amprule.h"
#include "rules/medianames.h"
#include "rules/pagelinks.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/httpclient.h"
#include "platform/prompts.h"

void TForm1::btnJukeURLClick() { FetchMediaLinks(); }

void TForm1::FetchMediaLinks()
{
    QByteArray url = prompts().inputBox(QString::fromUtf8(version), QStringLiteral("Please enter media URL"), {});
    if (url.isEmpty())
        return;
    const BusyCursor busy;
    url = AmpRule(url);

    HttpClient IdHTTP;
    const QByteArray Response = IdHTTP.Get(FetchAddress(url));
    // Links resolve against the address as typed, its scheme kept, not the
    // fetch address. A failing display name ends the scan there; earlier
    // entries stay.
    for (const QByteArray& fullUrl : PageMediaLinks(Response, url))
        AppendEntry(fullUrl);
}
