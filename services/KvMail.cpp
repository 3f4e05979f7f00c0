/*
 * Composes an e-mail as a MIME message and sends it over SMTP, in the caller's thread or in a
 * background thread working on its own copy. Recipients, bodies and attachments collect in the
 * mailer; BuildMimeMess turns them into the bytes in fArqMIMe, which SendNow transmits and the
 * save methods write out. SaveToStream does not build, so a build has to come before it. A failed
 * send step goes through Fail to DoException, where a handler picks which exception ends the send.
 * The threaded path copies the mailer with Assign, relays events to the main thread and reports
 * through MailThreadFinished.
 */
#include "services/KvMail.h"

#include "platform/Clock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QtDebug>

#include <algorithm>
#include <mutex>

namespace {

// Threaded sends run one after the other.
std::mutex& mailThreadLock()
{
    // A function-local static is initialised once, even when several threads arrive together, so
    // every send thread locks the same mutex.
    static std::mutex m;
    return m;
}

// Splits at one delimiter only; a leading double quote groups a piece
// (a doubled quote inside stands for one). Empty pieces are dropped so a
// trailing delimiter does not become an empty recipient.
QStringList splitStrict(const QString& text, QChar delim)
{
    // With ';' as delimiter, "Doe; Ana" <a@x>;b@y gives two pieces: Doe; Ana <a@x> and b@y. The
    // grouping quotes are not kept in the piece.
    QStringList out;
    const int n = text.size();
    int i = 0;
    for (;;) {
        QString piece;
        // A quote groups only as the very first character of a piece; after a space it is ordinary
        // text. A quote that is never closed runs to the end of the input.
        if (i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        piece += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece += text.at(i++);
            }
        }
        // Reads a whole unquoted piece, or whatever follows a closing quote, such as the <a@x>
        // after a quoted name.
        while (i < n && text.at(i) != delim)
            piece += text.at(i++);
        if (!piece.isEmpty())
            out << piece;
        if (i >= n)
            break;
        ++i;
    }
    return out;
}

// With a name, the address becomes one "name" <address> entry and is not split. Without one, the
// text may hold several addresses and is split.
void addEntries(QStringList& list, const QString& aEmail, const QString& aName)
{
    if (!aName.trimmed().isEmpty()) {
        list << QLatin1Char('"') + aName + QStringLiteral("\" <") + aEmail + QLatin1Char('>');
        return;
    }
    const QString e = aEmail.trimmed();
    // Only the first delimiter kind found is used, in this order: a@x;b@y,c@z becomes a@x and
    // b@y,c@z.
    for (QChar d : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('|')}) {
        if (e.contains(d)) {
            list << splitStrict(e, d);
            return;
        }
    }
    list << e;
}

// The address an SMTP command takes from "Name" <a@b> or a@b.
QString addressPart(const QString& entry)
{
    // For "Ana" <a@b> the bracket is at index 6, so a@b> remains and is cut at the closing
    // bracket. Without brackets the whole entry is the address.
    const int lt = entry.indexOf(QLatin1Char('<'));
    QString s = lt < 0 ? entry : entry.mid(lt + 1);
    const int gt = s.indexOf(QLatin1Char('>'));
    if (gt >= 0)
        s = s.left(gt);
    return s.trimmed();
}

// Every line, the last one included, ends in CRLF before the text is encoded as a whole.
QByteArray textOf(const QStringList& lines, TMimeChar charset)
{
    QString t;
    for (const QString& l : lines)
        t += l + QLatin1String("\r\n");
    return kvmime::encodeText(t, charset);
}

// A mail exception hands over its own message; for other exceptions the bytes of what() are read
// as UTF-8.
QString messageOf(const std::exception& e)
{
    if (auto m = dynamic_cast<const EKvMailException*>(&e))
        return m->Message();
    return QString::fromUtf8(e.what());
}

// Runs f on the main thread and waits for it; handlers never see their
// exceptions cross threads.
void onMainThread(const std::function<void()>& f)
{
    // Capturing f by reference is enough because both ways of running this finish before the
    // function returns.
    auto guarded = [&f] {
        try {
            f();
        } catch (const std::exception& e) {
            qWarning("KvMail: handler failed: %s", e.what());
        } catch (...) {
            qWarning("KvMail: handler failed");
        }
    };
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread the call must be direct, since a blocking queued call to one's own thread
    // would deadlock. Without an application object there is no event loop to post to, so it runs
    // in the calling thread. Otherwise the caller waits until the main event loop gets to it.
    if (!app || QThread::currentThread() == app->thread())
        guarded();
    else
        QMetaObject::invokeMethod(app, guarded, Qt::BlockingQueuedConnection);
}

} // namespace

// ---------------------------------------------------------------------------

void TMailAttachment::Clear()
{
    FileName.clear();
    Description.clear();
    FStream.clear();
}

void TMailAttachment::Assign(const TMailAttachment& Source)
{
    // Source must be another object, because the own content is dropped before anything is copied.
    Clear();
    FileName = Source.FileName;
    Description = Source.Description;
    FStream = Source.FStream;
    Disposition = Source.Disposition;
}

// The list owns the new object. The pointer stays good while the list grows, as each object has
// its own heap allocation.
TMailAttachment* TMailAttachments::New()
{
    FItems.push_back(std::make_unique<TMailAttachment>());
    return FItems.back().get();
}

// Takes ownership of AObject, so the caller must not delete it, and returns its index.
int TMailAttachments::Add(TMailAttachment* AObject)
{
    FItems.emplace_back(AObject);
    return int(FItems.size()) - 1;
}

TMailAttachment* TMailAttachments::Objects(int i) const
{
    if (i < 0 || i >= int(FItems.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    return FItems[size_t(i)].get();
}

// ---------------------------------------------------------------------------

TKvMail::TKvMail(QObject* AOwner) : QObject(AOwner), fSMTP(std::make_unique<TKvSmtpSend>())
{
    fMIMEMess.Header.Priority = TMessPriority::MP_normal;
}

TKvMail::~TKvMail() = default;

// Drops the message but keeps server settings, sender and handlers, so the mailer can be filled
// again. fArqMIMe is also kept, which lets SaveToStream still write the last built message after a
// send.
void TKvMail::Clear()
{
    ClearAttachments();
    fMIMEMess.Clear();
    ReplyTo.clear();
    BCC.clear();
    Subject.clear();
    Body.clear();
    AltBody.clear();
}

// To and CC entries go straight into the message header, unlike ReplyTo and BCC, which wait in
// lists of the mailer.
void TKvMail::AddAddress(const QString& aEmail, const QString& aName)
{
    addEntries(fMIMEMess.Header.ToList, aEmail, aName);
}

void TKvMail::AddCC(const QString& aEmail, const QString& aName)
{
    addEntries(fMIMEMess.Header.CCList, aEmail, aName);
}

void TKvMail::AddReplyTo(const QString& aEmail, const QString& aName)
{
    addEntries(ReplyTo, aEmail, aName);
}

// BuildMimeMess never reads this list: these addresses are only named to the server as recipients
// and do not appear in the headers.
void TKvMail::AddBCC(const QString& aEmail)
{
    addEntries(BCC, aEmail, QString());
}

void TKvMail::AddAttachment(const QString& aFileName, const QString& aDescription,
                            TMailAttachmentDisposition aDisposition)
{
    const QFileInfo fi(aFileName);
    // DoException always leaves by an exception, so no return is needed after it here or in the
    // other checks.
    if (aFileName.isEmpty() || !fi.exists() || fi.isDir())
        DoException(EKvMailException(QStringLiteral("Add Attachment: File not Exists.")));
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        DoException(EKvMailException(QStringLiteral("Add Attachment: ") + f.errorString()));
    // The content is read now, so changing or deleting the file before the send has no effect on
    // the message.
    const QByteArray bytes = f.readAll();
    TMailAttachment* a = fAttachments.New();
    a->FileName = aFileName;
    a->Description = aDescription.isEmpty() ? fi.fileName() : aDescription;
    a->Disposition = aDisposition;
    a->Stream() = bytes;
}

void TKvMail::AddAttachment(const QString& aFileName)
{
    AddAttachment(aFileName, QString(), TMailAttachmentDisposition::adInline);
}

void TKvMail::AddAttachment(QIODevice* aStream, const QString& aDescription,
                            TMailAttachmentDisposition aDisposition)
{
    if (!aStream)
        DoException(EKvMailException(QStringLiteral("Add Attachment: Access Violation.")));
    QString desc = aDescription;
    // A blank description gets a name from the clock: 14:03:09.027 gives file_140309027.
    if (desc.trimmed().isEmpty())
        desc = QStringLiteral("file_") + kv::clock().now().time().toString(QStringLiteral("hhmmsszzz"));
    if (!aStream->isOpen() && !aStream->open(QIODevice::ReadOnly))
        DoException(EKvMailException(QStringLiteral("Add Attachment: ") + aStream->errorString()));
    // Rewinds so that the whole content is attached wherever the caller left the position. A
    // sequential device cannot seek and is read from where it stands.
    if (!aStream->isSequential())
        aStream->seek(0);
    const QByteArray bytes = aStream->readAll();
    TMailAttachment* a = fAttachments.New();
    // The description doubles as the file name, from which BuildMimeMess later looks up the
    // content type.
    a->FileName = desc;
    a->Description = desc;
    a->Disposition = aDisposition;
    a->Stream() = bytes;
}

void TKvMail::AddAttachment(QIODevice* aStream)
{
    AddAttachment(aStream, QString(), TMailAttachmentDisposition::adInline);
}

void TKvMail::MailProcess(TMailStatus aStatus)
{
    if (OnMailProcess)
        OnMailProcess(this, aStatus);
}

// Can run more than once for the same message: the part tree is emptied and the confirmation
// headers are removed before they are set again.
void TKvMail::BuildMimeMess()
{
    // Called before any field is read, so what the handler changes in the mailer still enters this
    // build.
    if (OnBeforeMailProcess)
        OnBeforeMailProcess(this);
    MailProcess(TMailStatus::pmsStartProcess);
    MailProcess(TMailStatus::pmsConfigHeaders);

    TMessHeader& h = fMIMEMess.Header;
    h.CharsetCode = DefaultCharset;
    h.Subject = Subject;
    // The trade name is the sender's display name: quoted or encoded, so that
    // no character of it can add a mailbox of its own.
    h.From = QString::fromUtf8(kvmime::mailbox(FromName, From, DefaultCharset));
    // Kept across a second build (SaveToFile, then Send): one message, one id.
    if (h.MessageID.isEmpty())
        h.MessageID = kvmime::newMessageId(From);
    if (!ReplyTo.isEmpty())
        h.ReplyTo = ReplyTo.join(QLatin1Char(';'));
    // A second build (SaveToFile, then Send) must not repeat them.
    for (const QString& name : {QStringLiteral("Disposition-Notification-To:"), QStringLiteral("Return-Receipt-To:")})
        h.CustomHeaders.erase(std::remove_if(h.CustomHeaders.begin(), h.CustomHeaders.end(),
                                             [&](const QString& l) { return l.startsWith(name, Qt::CaseInsensitive); }),
                              h.CustomHeaders.end());
    // The removal above also runs with both flags off, so a flag cleared between two builds takes
    // effect. With both on, Return-Receipt-To ends up first because it is prepended last.
    if (ReadingConfirmation)
        h.CustomHeaders.prepend(QStringLiteral("Disposition-Notification-To: ") + h.From);
    if (DeliveryConfirmation)
        h.CustomHeaders.prepend(QStringLiteral("Return-Receipt-To: ") + h.From);
    h.XMailer = QStringLiteral("Korvi PDV - KvMail");
    MailProcess(TMailStatus::pmsAddingMimeParts);

    // HTML with an alternative text gives multipart/alternative, holding text/plain and a
    // multipart/related with the HTML and the attachments. In the other cases the text and the
    // attachments sit directly under multipart/mixed.
    const bool html = IsHTML && !Body.isEmpty();
    const bool alternative = html && !AltBody.isEmpty();
    TMimePart& root = fMIMEMess.MessagePart();
    // Without this, a second build would add its parts to those of the first.
    root.Clear();
    root.Primary = QStringLiteral("multipart");
    root.Secondary = alternative ? QStringLiteral("alternative") : QStringLiteral("mixed");
    root.Charset = DefaultCharset;

    auto textPart = [&](TMimePart* parent, const QString& sub, const QString& desc, const QStringList& lines) {
        TMimePart* p = parent->AddSubPart();
        p->Primary = QStringLiteral("text");
        p->Secondary = sub;
        p->Description = desc;
        p->Disposition = QStringLiteral("inline");
        p->Charset = DefaultCharset;
        p->Content = textOf(lines, DefaultCharset);
    };

    // The plain part has to precede the HTML one: in multipart/alternative the later part is the
    // preferred one.
    if (!AltBody.isEmpty())
        textPart(&root, QStringLiteral("plain"), QStringLiteral("Message text"), AltBody);
    else if (!IsHTML && !Body.isEmpty())
        // A plain message written into Body is sent as it is, not dropped.
        textPart(&root, QStringLiteral("plain"), QStringLiteral("Message text"), Body);

    TMimePart* parent = &root;
    // Attachments share this related part with the HTML, so that the page can refer to them by
    // content id.
    if (alternative) {
        parent = root.AddSubPart();
        parent->Primary = QStringLiteral("multipart");
        parent->Secondary = QStringLiteral("related");
        parent->Charset = DefaultCharset;
    }
    if (html)
        textPart(parent, QStringLiteral("html"), QStringLiteral("HTML text"), Body);

    // Lower-cased once before the loop, as each attachment is searched for in it regardless of
    // case.
    const QString htmlLower = IsHTML ? Body.join(QLatin1String("\r\n")).toLower() : QString();
    for (int i = 0; i < fAttachments.Count(); ++i) {
        const TMailAttachment* a = fAttachments.Objects(i);
        TMimePart* p = parent->AddSubPart();
        const QString type = kvmime::contentTypeForFile(a->FileName);
        // A type such as image/png is split at the slash into image and png.
        p->Primary = type.section(QLatin1Char('/'), 0, 0);
        p->Secondary = type.section(QLatin1Char('/'), 1);
        p->Content = a->Stream();
        p->Description = a->Description;
        p->Disposition = a->Disposition == TMailAttachmentDisposition::adInline
            ? QStringLiteral("inline") : QStringLiteral("attachment");
        // Only the last path component is sent, so the local folder stays out of the message.
        p->FileName = QFileInfo(a->FileName).fileName();
        // Text attachments are sent in the charset they are held in.
        p->Charset = IDECharset;
        p->DeclareCharset = p->Primary == QLatin1String("text");
        // An attachment described as Logo.png gets a content id when the HTML holds :logo.png, as
        // in src="cid:Logo.png". The id keeps the spelling of the description.
        if (IsHTML && !a->Description.isEmpty()
            && htmlLower.contains(QLatin1Char(':') + a->Description.toLower()))
            p->ContentID = a->Description;
    }

    fMIMEMess.EncodeMessage();
    fArqMIMe = fMIMEMess.Lines();
}

// Never returns. The handler may clear ThrowIt, which replaces X by EKvMailAbort; callers are
// stopped either way and rely on it.
void TKvMail::DoException(const EKvMailException& X)
{
    if (OnMailException) {
        bool ThrowIt = true;
        OnMailException(this, X, ThrowIt);
        if (!ThrowIt)
            throw EKvMailAbort();
    }
    throw X;
}

// The error text is stored and the socket closed before the events fire, so handlers can already
// read the error. Like DoException, it never returns.
void TKvMail::Fail(const QString& M)
{
    fGetLastSmtpError = M;
    fSMTP->CloseSocket();
    MailProcess(TMailStatus::pmsError);
    DoException(EKvMailException(M));
}

void TKvMail::SendNow()
{
    // Runs on every exit, exceptions included, so the message must be filled in again before
    // another send.
    struct ClearAtEnd {
        TKvMail* m;
        ~ClearAtEnd() { m->Clear(); }
    } clearAtEnd{this};

    QString E;
    // Collects server replies for the error text, one per line. A reply already contained in E is
    // left out, so three attempts with the same answer give one line.
    auto addPiece = [&E](const QString& piece) {
        if (piece.trimmed().isEmpty() || E.contains(piece))
            return;
        if (!E.isEmpty())
            E += QLatin1String("\r\n");
        E += piece;
    };
    TKvSmtpSend& smtp = *fSMTP;
    // Calls fn up to fAttempts times and returns at the first success. When none succeeds, Fail
    // throws, so the code after a step can count on it having worked. fAttempts must be at least 1
    // for fn to be called at all.
    auto step = [&](const std::function<bool()>& fn, const QString& message, bool login = false) {
        for (int attempt = 1; attempt <= fAttempts; ++attempt) {
            if (fn())
                return;
            addPiece(smtp.ResultString);
            if (login && smtp.SockLastError != 0)
                addPiece(QString::number(smtp.SockLastError) + QLatin1String(" - ") + smtp.SockLastErrorDesc);
        }
        Fail(message + QLatin1String("\r\n") + E);
    };

    // Built before the settings are copied below, so OnBeforeMailProcess can still change host,
    // port or credentials for this send.
    BuildMimeMess();
    // Zero or less leaves the timeout of the SMTP object as it is.
    if (TimeOut > 0)
        smtp.Timeout = TimeOut;
    smtp.TargetHost = Host;
    smtp.TargetPort = Port;
    smtp.UserName = Username;
    smtp.Password = Password;
    smtp.FullSSL = SetSSL;
    smtp.AutoTLS = SetTLS;
    smtp.SSLType = SSLType;
    smtp.SSLCACertFile = SSLCACertFile;
    smtp.SSLNoVerifyHosts = SSLNoVerifyHosts;
    // The SMTP object is reused between sends, so a DSN request from an earlier message must not
    // carry over.
    smtp.DSN = false;

    MailProcess(TMailStatus::pmsLoginSMTP);
    if (Host.trimmed().isEmpty())
        Fail(QStringLiteral("SMTP Error: Server not informed"));
    step([&] { return smtp.Login(); }, QStringLiteral("SMTP Error: Unable to Login."), true);

    // Has to follow the login, since the capabilities are those of the connected server, and
    // precede MailFrom, so that DSN is set when the envelope starts.
    if (DeliveryConfirmation) {
        if (smtp.FindCap(QStringLiteral("DSN")).isEmpty())
            Fail(QStringLiteral("SMTP Error: The SMTP Server does not support Delivery Status Notification"));
        smtp.DSN = true;
    }

    MailProcess(TMailStatus::pmsStartSends);
    step([&] { return smtp.MailFrom(From, fArqMIMe.size()); }, QStringLiteral("SMTP Error: Unable to send MailFrom."));

    MailProcess(TMailStatus::pmsSendTo);
    // Each recipient is a step of its own: one that is refused on every attempt ends the send
    // before any message data goes out.
    for (const QString& to : fMIMEMess.Header.ToList)
        step([&] { return smtp.MailTo(addressPart(to)); }, QStringLiteral("SMTP Error: Unable to send MailTo."));

    if (!fMIMEMess.Header.CCList.isEmpty()) {
        MailProcess(TMailStatus::pmsSendCC);
        for (const QString& cc : fMIMEMess.Header.CCList)
            step([&] { return smtp.MailTo(addressPart(cc)); }, QStringLiteral("SMTP Error: Unable to send CC list."));
    }
    if (!BCC.isEmpty()) {
        MailProcess(TMailStatus::pmsSendBCC);
        for (const QString& bcc : BCC)
            step([&] { return smtp.MailTo(addressPart(bcc)); }, QStringLiteral("SMTP Error: Unable to send BCC list."));
    }

    MailProcess(TMailStatus::pmsSendData);
    step([&] { return smtp.MailData(fArqMIMe); }, QStringLiteral("SMTP Error: Unable to send Mail data."));

    MailProcess(TMailStatus::pmsLogoutSMTP);
    step([&] { return smtp.Logout(); }, QStringLiteral("SMTP Error: Unable to Logout."));

    MailProcess(TMailStatus::pmsDone);
    // The message is still intact here; it is cleared only when the function ends.
    if (OnAfterMailProcess)
        OnAfterMailProcess(this);
}

// The argument alone decides; the UseThread member is not looked at. A threaded call returns at
// once and leaves this mailer's message in place, as only the copy is cleared.
void TKvMail::Send(bool UseThreadNow)
{
    if (UseThreadNow)
        SendMailInThread(this);
    else
        SendNow();
}

void TKvMail::SendMailInThread(TKvMail* MailToClone)
{
    if (!MailToClone)
        throw EKvMailException(QStringLiteral("MailToClone not specified"));
    // Created without a parent because Qt does not move an object that has one to another thread.
    auto clone = std::make_unique<TKvMail>(nullptr);
    clone->Assign(MailToClone);
    // The copy keeps the settings Assign leaves out but the send needs.
    clone->DeliveryConfirmation = MailToClone->DeliveryConfirmation;
    clone->TimeOut = MailToClone->TimeOut;
    clone->SSLType = MailToClone->SSLType;
    // The thread object takes over the copy and keeps the original only to report the outcome to
    // it.
    auto* thread = new TKvMailThread(clone.release(), MailToClone);
    // Nobody keeps a pointer to the thread object, so it deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TKvMail::SaveToFile(const QString& AFileName)
{
    BuildMimeMess();
    // An empty name only builds the message, which is enough for a following SaveToStream.
    if (AFileName.isEmpty())
        return;
    QFile f(AFileName);
    // A short write counts as a failure, just like a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(fArqMIMe) != fArqMIMe.size())
        throw EKvMailException(QStringLiteral("Erro ao gravar o arquivo: ") + AFileName + QLatin1String(" - ") + f.errorString());
}

// Reports a null stream, a failed open or a short write by returning false instead of raising.
bool TKvMail::SaveToStream(QIODevice* AStream)
{
    if (!AStream)
        return false;
    if (!AStream->isOpen() && !AStream->open(QIODevice::WriteOnly))
        return false;
    return AStream->write(fArqMIMe) == fArqMIMe.size();
}

// The SMTP object is not copied, so both mailers can hold separate connections.
void TKvMail::Assign(const TKvMail* Source)
{
    if (!Source)
        throw EKvMailException(QStringLiteral("Source must be TKvMail"));
    Host = Source->Host;
    Port = Source->Port;
    Username = Source->Username;
    Password = Source->Password;
    SetSSL = Source->SetSSL;
    SetTLS = Source->SetTLS;
    SSLCACertFile = Source->SSLCACertFile;
    SSLNoVerifyHosts = Source->SSLNoVerifyHosts;
    SetPriority(Source->Priority());
    ReadingConfirmation = Source->ReadingConfirmation;
    IsHTML = Source->IsHTML;
    UseThread = Source->UseThread;
    fAttempts = Source->fAttempts;
    From = Source->From;
    FromName = Source->FromName;
    Subject = Source->Subject;
    DefaultCharset = Source->DefaultCharset;
    IDECharset = Source->IDECharset;
    OnMailProcess = Source->OnMailProcess;
    OnMailException = Source->OnMailException;
    OnBeforeMailProcess = Source->OnBeforeMailProcess;
    OnAfterMailProcess = Source->OnAfterMailProcess;
    Tag = Source->Tag;
    // Attachments are added to those already present while the other fields are overwritten, so a
    // fresh mailer is needed for an exact copy.
    for (int i = 0; i < Source->fAttachments.Count(); ++i)
        fAttachments.New()->Assign(*Source->fAttachments.Objects(i));
    AltBody = Source->AltBody;
    Body = Source->Body;
    ReplyTo = Source->ReplyTo;
    BCC = Source->BCC;
    const TMessHeader& sh = Source->fMIMEMess.Header;
    TMessHeader& h = fMIMEMess.Header;
    h.ToList = sh.ToList;
    h.CCList = sh.CCList;
    h.Organization = sh.Organization;
    h.CustomHeaders = sh.CustomHeaders;
    h.Date = sh.Date;
    h.XMailer = sh.XMailer;
}

// ---------------------------------------------------------------------------

TKvMailThread::TKvMailThread(TKvMail* AKvMail, TKvMail* Source) : FKvMail(AKvMail), FSource(Source)
{
    // Qt lets an object be moved only from the thread it lives in, so this belongs in the
    // constructor, which runs in the thread that made the copy, and not in run.
    FKvMail->moveToThread(this);
}

TKvMailThread::~TKvMailThread()
{
    // A QThread must not be destroyed while run is still executing.
    wait();
}

void TKvMailThread::run()
{
    FStatus = TMailStatus::pmsStartProcess;
    // The caller's handlers are kept aside because the mailer's own are replaced below by relays
    // that call them on the main thread.
    FOnMailProcess = FKvMail->OnMailProcess;
    FOnMailException = FKvMail->OnMailException;
    FOnBeforeMailProcess = FKvMail->OnBeforeMailProcess;
    FOnAfterMailProcess = FKvMail->OnAfterMailProcess;

    bool ok = false;
    {
        // Held for the whole send and the destruction of the mailer, so a second thread waits here
        // until the first has finished with both.
        std::lock_guard<std::mutex> lock(mailThreadLock());
        // The status is recorded even when there is no handler to relay it to.
        FKvMail->OnMailProcess = [this](TKvMail* m, TMailStatus s) {
            FStatus = s;
            if (FOnMailProcess)
                onMainThread([&] { FOnMailProcess(m, s); });
        };
        FKvMail->OnBeforeMailProcess = [this](QObject* sender) {
            if (FOnBeforeMailProcess)
                onMainThread([&] { FOnBeforeMailProcess(sender); });
        };
        FKvMail->OnAfterMailProcess = [this](QObject* sender) {
            if (FOnAfterMailProcess)
                onMainThread([&] { FOnAfterMailProcess(sender); });
        };
        // The handler's choice lands in FThrowIt, but ThrowIt is always cleared, so the send ends
        // in EKvMailAbort. The text is saved first, as the abort caught below carries none of it.
        FKvMail->OnMailException = [this](TKvMail* m, const std::exception& e, bool& ThrowIt) {
            FException = messageOf(e);
            FThrowIt = false;
            if (FOnMailException)
                onMainThread([&] { FOnMailException(m, e, FThrowIt); });
            ThrowIt = false;
        };
        FKvMail->UseThread = false;
        // Checked once, after the wait for the lock. A send cancelled by then is skipped and
        // reported as not ok with an empty error.
        if (!isInterruptionRequested()) {
            try {
                FKvMail->Send(false);
                ok = true;
            } catch (const EKvMailAbort&) {
            } catch (const std::exception& e) {
                // A failure outside the mail steps (a handler's own error).
                FException = messageOf(e);
            } catch (...) {
                FException = QStringLiteral("SMTP Error: unexpected failure");
            }
        }
        // Destroyed here because the mailer lives in this thread, and a QObject should be deleted
        // in its own thread.
        FKvMail.reset();
    }

    // The outcome always reaches the main thread, even without a handler.
    const QString error = FException;
    // The lock is already released, so a slow slot of MailThreadFinished does not hold up the next
    // queued send.
    onMainThread([&] {
        if (!ok && !FOnMailException)
            qWarning("KvMail: envio em segundo plano falhou: %s", qPrintable(error));
        // The error is stored before the signal, so slots can also read it from the source mailer.
        if (FSource) {
            if (!ok)
                FSource->fGetLastSmtpError = error;
            emit FSource->MailThreadFinished(ok, error);
        }
    });
}
