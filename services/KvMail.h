#pragma once
// Mail sender: composes a MIME message (plain text, HTML, attachments) and
// delivers it over SMTP on the calling thread or, as a private copy, in a
// worker thread whose progress and result come back on the main thread.
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "services/KvMailMime.h"
#include "services/KvMailSmtp.h"

class TKvMail;

enum class TMailStatus {
    pmsStartProcess, pmsConfigHeaders, pmsAddingMimeParts, pmsLoginSMTP, pmsStartSends,
    pmsSendTo, pmsSendCC, pmsSendBCC, pmsSendReplyTo, pmsSendData, pmsLogoutSMTP, pmsDone, pmsError
};

enum class TMailAttachmentDisposition { adAttachment, adInline };

// Failures of the mail sender (message in Portuguese or the SMTP texts).
class EKvMailException : public std::runtime_error {
public:
    explicit EKvMailException(const QString& msg) : std::runtime_error(msg.toStdString()), FMessage(msg) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Ends an operation whose failure a handler already dealt with; the
// application-wide handler shows nothing for it.
class EKvMailAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

using TKvOnMailProcess = std::function<void(TKvMail* AMail, TMailStatus aStatus)>;
using TKvOnMailException = std::function<void(TKvMail* AMail, const std::exception& E, bool& ThrowIt)>;
using TKvMailNotifyEvent = std::function<void(QObject* Sender)>;

class TMailAttachment {
public:
    QString FileName;
    QString Description;
    TMailAttachmentDisposition Disposition = TMailAttachmentDisposition::adInline;
    QByteArray& Stream() { return FStream; }
    const QByteArray& Stream() const { return FStream; }

    void Clear();
    void Assign(const TMailAttachment& Source);

private:
    QByteArray FStream;
};

class TMailAttachments {
public:
    TMailAttachment* New();
    // Takes ownership.
    int Add(TMailAttachment* AObject);
    int Count() const { return int(FItems.size()); }
    // Raises std::out_of_range for an index outside the list.
    TMailAttachment* Objects(int i) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TMailAttachment>> FItems;
};

class TKvMail : public QObject {
    Q_OBJECT
public:
    explicit TKvMail(QObject* AOwner = nullptr);
    ~TKvMail() override;

    // Server settings.
    QString Host = QStringLiteral("127.0.0.1");
    QString Port = QStringLiteral("25");
    QString Username;
    QString Password;
    bool SetSSL = false;   // TLS from the first byte
    bool SetTLS = false;   // STARTTLS when the server offers it
    TSSLType SSLType = TSSLType::LT_all;
    // Extra trusted CAs (PEM file) and hosts whose certificate is not checked.
    QString SSLCACertFile;
    QStringList SSLNoVerifyHosts;
    int TimeOut = 0;       // ms; 0 keeps the client's own

    // Message.
    bool ReadingConfirmation = false;
    bool DeliveryConfirmation = false;
    bool IsHTML = false;
    QString From;
    QString FromName;
    QString Subject;
    QStringList Body;      // HTML text (plain text when IsHTML is off and AltBody is empty)
    QStringList AltBody;   // plain text
    QStringList ReplyTo;
    QStringList BCC;
    bool UseThread = false;
    TMimeChar DefaultCharset = TMimeChar::UTF_8;
    TMimeChar IDECharset = TMimeChar::CP1252;
    int Tag = 0;

    TKvOnMailProcess OnMailProcess;
    TKvOnMailException OnMailException;
    TKvMailNotifyEvent OnBeforeMailProcess;
    TKvMailNotifyEvent OnAfterMailProcess;

    quint8 Attempts() const { return fAttempts; }
    void SetAttempts(int v) { fAttempts = v < 2 ? 1 : quint8(qMin(v, 255)); }
    TMessPriority Priority() const { return fMIMEMess.Header.Priority; }
    void SetPriority(TMessPriority p) { fMIMEMess.Header.Priority = p; }
    const QString& GetLastSmtpError() const { return fGetLastSmtpError; }

    TKvSmtpSend& SMTP() { return *fSMTP; }
    TMimeMess& MIMEMess() { return fMIMEMess; }
    TMailAttachments& Attachments() { return fAttachments; }
    const TMailAttachments& Attachments() const { return fAttachments; }

    void Clear();
    void ClearAttachments() { fAttachments.Clear(); }
    void AddAddress(const QString& aEmail, const QString& aName = QString());
    void AddCC(const QString& aEmail, const QString& aName = QString());
    void AddReplyTo(const QString& aEmail, const QString& aName = QString());
    void AddBCC(const QString& aEmail);
    void AddAttachment(const QString& aFileName, const QString& aDescription,
                       TMailAttachmentDisposition aDisposition = TMailAttachmentDisposition::adInline);
    void AddAttachment(const QString& aFileName);
    void AddAttachment(QIODevice* aStream, const QString& aDescription,
                       TMailAttachmentDisposition aDisposition = TMailAttachmentDisposition::adInline);
    void AddAttachment(QIODevice* aStream);

    void BuildMimeMess();
    void Send(bool UseThreadNow);
    void Send() { Send(UseThread); }
    void SaveToFile(const QString& AFileName);
    bool SaveToStream(QIODevice* AStream);
    void MailProcess(TMailStatus aStatus);
    void Assign(const TKvMail* Source);

    // The encoded message of the last build.
    const QByteArray& EncodedMessage() const { return fArqMIMe; }

signals:
    // A send in a worker thread has ended (on the main thread). On failure
    // GetLastSmtpError holds the same message.
    void MailThreadFinished(bool ASuccess, const QString& AError);

private:
    friend class TKvMailThread;
    void SendNow();
    void SendMailInThread(TKvMail* MailToClone);
    [[noreturn]] void Fail(const QString& M);
    [[noreturn]] void DoException(const EKvMailException& X);

    std::unique_ptr<TKvSmtpSend> fSMTP;
    TMimeMess fMIMEMess;
    QByteArray fArqMIMe;
    quint8 fAttempts = 3;
    TMailAttachments fAttachments;
    QString fGetLastSmtpError;
};

// Sends a private copy of a message; frees itself when it ends. Threaded
// sends run one after the other.
class TKvMailThread : public QThread {
    Q_OBJECT
public:
    // Takes ownership of the copy; Source receives the result when it still exists.
    TKvMailThread(TKvMail* AKvMail, TKvMail* Source);
    ~TKvMailThread() override;

protected:
    void run() override;

private:
    std::unique_ptr<TKvMail> FKvMail;
    QPointer<TKvMail> FSource;
    QString FException;
    bool FThrowIt = false;
    TMailStatus FStatus = TMailStatus::pmsStartProcess;
    TKvOnMailProcess FOnMailProcess;
    TKvOnMailException FOnMailException;
    TKvMailNotifyEvent FOnBeforeMailProcess;
    TKvMailNotifyEvent FOnAfterMailProcess;
};
