// Gateway base: the request cycle through the exchange files, and what
// happens to an answer afterwards (payments, backups, pending transactions).
#include "tef/KvTEFD.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kv::tef {

namespace {

// An empty path counts as "no such file", so waits and clean-ups can use exchange paths that were
// never configured without checking them first.
bool existeArquivo(const QString& f)
{
    return !f.isEmpty() && QFile::exists(f);
}
// Best-effort removal: a failed delete goes unnoticed. Where a leftover file could be taken for a
// new one, the code calls ApagaEVerifica instead, which throws.
void apaga(const QString& f)
{
    if (!f.isEmpty())
        QFile::remove(f);
}
QString valor00Classe(double v)
{
    return QString::number(v, 'f', 2);
}
qint64 agoraMs() { return kv::clock().elapsedMs(); }

} // namespace

// Only these two headers make IniciarRequisicao confirm earlier payments first, and
// ConfirmarTransacoesAnteriores uses the same test to choose which pending entries to confirm.
bool EhPagamento(const QString& header)
{
    return header == QLatin1String("CRT") || header == QLatin1String("CHQ");
}

// Renders a request or answer for the log line by line. A masked line keeps its key and loses its
// whole value, so the log still shows which fields were present. Callers can add field numbers
// through outrosSensiveis without touching the built-in list.
QString ConteudoParaLog(const TKvTEFArquivo& a, const QList<int>& outrosSensiveis)
{
    // Fields that carry card data, personal documents or the receipt (which
    // prints the masked card number and the holder's name).
    static const QList<int> sensiveis = {5, 7, 29, 136, 300, 565, 710, 711, 712, 713, 714, 715, 740, 741, 747};
    QStringList linhas;
    TKvTEFLinha l;
    for (const QString& s : a.Conteudo()) {
        l.setLinha(s);
        const int id = l.Identificacao();
        // Field 10 is masked only for sequences 4 and 5, so its other sequences stay readable.
        // Fields 33 to 39 are masked as a block, whatever their sequence.
        const bool mascara = sensiveis.contains(id) || outrosSensiveis.contains(id)
                             || (id == 10 && (l.Sequencia() == 4 || l.Sequencia() == 5)) || (id >= 33 && id <= 39);
        linhas << (mascara ? l.Chave() + QStringLiteral(" = ***") : s);
    }
    return linhas.join(QStringLiteral("\r\n"));
}

namespace {

// Checksum that separates card numbers from other long digit runs. It walks from the right,
// doubling every second digit and taking 9 off any result above 9. For 4111111111111111 the eight
// plain digits give 8, the doubled ones give 7 times 2 plus 8, or 22, and the total of 30 passes.
// The argument must hold digits only, since digitValue returns -1 for other characters.
bool luhn(QStringView d)
{
    int soma = 0;
    bool dobra = false;
    for (qsizetype i = d.size() - 1; i >= 0; --i) {
        int n = d[i].digitValue();
        if (dobra) {
            n *= 2;
            if (n > 9)
                n -= 9;
        }
        soma += n;
        dobra = !dobra;
    }
    return soma % 10 == 0;
}

} // namespace

namespace {

// ASCII digits only, unlike QChar::isDigit. A digit from another script is neither a digit here
// nor a separator in separadorCartao, so it ends a chain.
bool digito(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// What may stand between the digit groups of a card number: anything but
// letters, digits, line breaks, and the '=' and ':' of track data and times.
constexpr qsizetype kMaxSeparadorCartao = 3;
bool separadorCartao(QChar c)
{
    return !c.isLetterOrNumber() && c != u'\r' && c != u'\n' && c != u'=' && c != u':';
}

} // namespace

// Replaces all but the last four digits of each card number found, keeping length and separators:
// "4111 1111 1111 1111" becomes "**** **** **** 1111". It searches texto and writes only to r,
// which has the same length, so indexes stay valid and a digit already masked can't disturb a
// later match.
QString MascararCartao(const QString& texto)
{
    QString r = texto;
    const qsizetype n = texto.size();
    qsizetype i = 0;
    while (i < n) {
        if (!digito(texto[i])) {
            ++i;
            continue;
        }
        // A chain of digit groups joined by short separators, whatever they
        // are ("4111 1111", "4111-1111", "4111.1111", "4111/1111", "4111  1111").
        QList<std::pair<qsizetype, qsizetype>> grupos;
        qsizetype j = i;
        for (;;) {
            qsizetype k = j;
            while (k < n && digito(texto[k]))
                ++k;
            grupos.append({j, k});
            qsizetype m = k;
            while (m < n && m - k < kMaxSeparadorCartao && separadorCartao(texto[m]))
                ++m;
            // The chain goes on only when one to three separators are followed directly by another
            // digit. Four spaces, a letter, a line break, '=' or ':' end it, and the outer loop
            // starts a new chain further on.
            if (m > k && m < n && digito(texto[m]))
                j = m;
            else
                break;
        }
        // A card number is a run of whole groups; the longest one from each start.
        qsizetype g = 0;
        while (g < grupos.size()) {
            // Stays -1 while no card number has been found from group g. ultimo then still equals
            // g, so the search moves on by a single group.
            qsizetype fimCartao = -1;
            qsizetype ultimo = g;
            QString digitos;
            QList<std::pair<qsizetype, qsizetype>> candidatos; // last group and digits of each run of 13 to 19
            // Joins whole groups starting at g and notes every join of 13 to 19 digits. With four
            // groups of four, the lengths are 4, 8, 12 and 16, so only the last is a candidate.
            // The loop stops once the joined digits pass 19, as further groups could only make
            // them longer.
            for (qsizetype h = g; h < grupos.size() && digitos.size() <= 19; ++h) {
                digitos += QStringView(texto).mid(grupos[h].first, grupos[h].second - grupos[h].first);
                if (digitos.size() >= 13 && digitos.size() <= 19)
                    candidatos.append({h, digitos.size()});
            }
            // Tries the longest candidate first, so a shorter run that happens to pass the
            // checksum can't leave the remaining digits of a longer number readable. digitos may
            // hold more digits than the candidate, hence the cut to tamanho.
            for (qsizetype c = candidatos.size() - 1; c >= 0; --c) {
                const auto [h, tamanho] = candidatos[c];
                if (!luhn(QStringView(digitos).left(tamanho)))
                    continue;
                fimCartao = grupos[h].second;
                ultimo = h;
                int restantes = int(tamanho);
                // Counts down over digits only, so separators are kept and don't use up the count.
                // With 16 digits, restantes goes from 16 to 5 over the twelve masked digits, and
                // the last four no longer meet the condition.
                for (qsizetype x = grupos[g].first; x < fimCartao; ++x)
                    if (digito(texto[x]) && restantes-- > 4)
                        r[x] = u'*';
                break;
            }
            // '=' and 'D' both end a chain, so track data can only follow the chain's last group.
            // The digits after the separator are all masked, without keeping the last four.
            if (fimCartao >= 0 && ultimo + 1 == grupos.size()) {
                // Track data after the card number: separator and the rest.
                qsizetype k = fimCartao;
                if (k < n && (texto[k] == u'=' || texto[k] == u'D')) {
                    ++k;
                    while (k < n && digito(texto[k]))
                        r[k++] = u'*';
                }
            }
            // Continues behind the groups just masked, or with the next group when none matched. A
            // number that follows unrelated digits, such as a short counter before the card
            // number, is therefore still found.
            g = ultimo + 1;
        }
        i = grupos.last().second;
    }
    return r;
}

// ---- TKvTEFDReq --------------------------------------------------------

void TKvTEFDReq::setID(int v)
{
    id_ = v;
    TKvInformacao i;
    i.setAsInteger(v);
    Conteudo.GravaInformacao(1, 0, i);
}

// Keeps digits only, in the stored value as well as in field 2: "12-34/5" becomes "12345". Code
// that later compares document numbers must expect this reduced form.
void TKvTEFDReq::setDocumentoVinculado(const QString& s)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit())
            d += c;
    doc_ = d;
    Conteudo.GravaInformacao(2, 0, d);
}

void TKvTEFDReq::setValorTotal(double v)
{
    valor_ = v;
    TKvInformacao i;
    i.setAsFloat(v);
    Conteudo.GravaInformacao(3, 0, i);
}

void TKvTEFDReq::setDataCheque(const QDateTime& d)
{
    TKvInformacao i;
    i.setAsDate(d.date());
    Conteudo.GravaInformacao(8, 0, i);
}

// One moment is split over two fields, the date in 22 and the time in 23, while the unsplit value
// stays available in memory.
void TKvTEFDReq::setDataHoraTransacaoComprovante(const QDateTime& d)
{
    dataComprovante_ = d;
    TKvInformacao i;
    i.setAsDate(d.date());
    Conteudo.GravaInformacao(22, 0, i);
    TKvInformacao t;
    t.setAsTime(d.time());
    Conteudo.GravaInformacao(23, 0, t);
}

// Resets the file content and the cached values together. IniciarRequisicao relies on this so that
// no field of the previous request reaches the next one. The emptied header also marks that no
// request is open, which VerificarRequisicaoIniciada tests.
void TKvTEFDReq::Clear()
{
    Conteudo.Clear();
    header_.clear();
    doc_.clear();
    id_ = moeda_ = 0;
    valor_ = 0;
    dataComprovante_ = {};
}

// ---- TKvTEFDClass ------------------------------------------------------

TKvTEFDClass::TKvTEFDClass(TKvTEFD* owner) : fpTEFD(owner), resp_(std::make_unique<TKvTEFDResp>())
{
    if (!owner)
        throw EKvTEFDErro(QStringLiteral("TKvTEFDClass deve ser criado por TKvTEFD"));
    // Starts the request ids at the number of seconds since midnight, for example 36000 at
    // 10:00:00, so a restarted program doesn't begin again at the same low number.
    // IniciarRequisicao counts up from there.
    fpIDSeq_ = kv::clock().now().time().msecsSinceStartOfDay() / 1000;
}

TKvTEFDClass::~TKvTEFDClass() = default;

// These setters turn a blank path into an empty string, which means "not configured" throughout
// the class: ApagaEVerifica skips it, IniciarRequisicao refuses to start and AtivarGP throws.
void TKvTEFDClass::setArqReq(const QString& s) { arqReq_ = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed()); }
void TKvTEFDClass::setArqTemp(const QString& s) { arqTemp_ = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed()); }
void TKvTEFDClass::setArqResp(const QString& s) { arqResp_ = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed()); }
void TKvTEFDClass::setArqSTS(const QString& s) { arqSTS_ = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed()); }
void TKvTEFDClass::setGPExeName(const QString& s) { gpExe_ = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed()); }

// Checks after the removal that the file is really gone. A stale status or answer file would end
// the next wait at once and be read as the reply to a new request, so a failed delete has to stop
// the operation.
void TKvTEFDClass::ApagaEVerifica(const QString& arquivo)
{
    if (arquivo.isEmpty())
        return;
    QFile::remove(arquivo);
    if (QFile::exists(arquivo))
        throw EKvTEFArquivo(QStringLiteral("Erro ao apagar o arquivo:\r\n") + arquivo);
}

void TKvTEFDClass::VerificaInicializado()
{
    if (!inicializado_)
        throw EKvTEFDGPNaoInicializado(QStringLiteral("Gerenciador Padrão: ") + Name
                                       + QStringLiteral(" não foi inicializado"));
}

// With traduz set, control characters are written by name, so a line feed appears as [LF]. The
// handler sees the text first and can keep it out of the file by setting tratado. A log file that
// can't be opened is skipped without an error, so logging doesn't stop a transaction.
void TKvTEFDClass::GravaLog(const QString& s, bool traduz)
{
    QString texto = s;
    if (traduz) {
        static const char* nomes[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF",
                                        "VT", "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                        "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
        QString t;
        for (QChar c : s)
            t += c.unicode() < 32 ? QLatin1Char('[') + QLatin1String(nomes[c.unicode()]) + QLatin1Char(']') : QString(c);
        texto = t;
    }
    // Masking comes before both outlets, so neither the handler nor the log file receives a card
    // number that MascararCartao recognises.
    texto = MascararCartao(texto);
    bool tratado = false;
    if (fpTEFD->OnGravarLog)
        fpTEFD->OnGravarLog(fpTEFD->GPAtual(), texto, tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    QFile f(ArqLOG);
    if (f.open(QIODevice::Append)) {
        const QString linha = QStringLiteral("-- ") + kv::clock().now().toString(QStringLiteral("dd/MM HH:mm:ss:zzz"))
                              + QStringLiteral(" - ") + texto + QStringLiteral("\r\n");
        f.write(linha.toUtf8());
    }
}

// Removes leftovers of an interrupted request, settles transactions from the previous run and then
// checks that the client program answers. Calling it again once initialised does nothing.
void TKvTEFDClass::Inicializar()
{
    if (inicializado_)
        return;
    ApagaEVerifica(arqTemp_);
    ApagaEVerifica(arqReq_);
    ApagaEVerifica(arqSTS_);
    // Must be set before the last two calls: they send requests, and IniciarRequisicao throws
    // through VerificaInicializado while the flag is false.
    inicializado_ = true;
    GravaLog(Name + QStringLiteral(" Inicializado"));
    // An answer file left on disk may belong to an unsettled transaction, so it isn't deleted with
    // the others. Only one whose field 9 is FF or 101 is dropped here; the rest are left for the
    // pending check below.
    if (existeArquivo(arqResp_)) {
        resp_->LeArquivo(arqResp_);
        const QString st = resp_->LeInformacao(9, 0).AsString().trimmed().toUpper();
        // The bars around the value force a whole-word match: "10" becomes "|10|" and isn't found,
        // and neither is an empty status, which becomes "||".
        if (QStringLiteral("|FF|101|").contains(QLatin1Char('|') + st + QLatin1Char('|')))
            ApagaEVerifica(arqResp_);
        resp_->Clear();
    }
    VerificarTransacoesPendentesClass(fpTEFD->ConfirmarAntesDosComprovantes);
    VerificaAtivo();
}

void TKvTEFDClass::DesInicializar()
{
    inicializado_ = false;
}

void TKvTEFDClass::AtivarGP()
{
    if (gpExe_.isEmpty())
        throw EKvTEFDErro(QStringLiteral("Nome do executável do Gerenciador Padrão não definido"));
    VerificaInicializado();
    // Only a configured absolute path, started directly (no shell).
    const QFileInfo fi(gpExe_);
    if (!fi.isAbsolute() || !fi.isFile() || !fi.isExecutable())
        throw EKvTEFDErro(QStringLiteral("Executável do Gerenciador Padrão não encontrado: ") + gpExe_);
    GravaLog(Name + QStringLiteral(" AtivarGP: ") + gpExe_);
    if (!QProcess::startDetached(fi.absoluteFilePath(), {}, fi.absolutePath()))
        throw EKvTEFDErro(QStringLiteral("Não foi possível iniciar o Gerenciador Padrão: ") + gpExe_);
    // Gives the program two seconds to start before the focus is taken back and VerificaAtivo
    // repeats its ATV.
    kv::sleepExclusive(2000);
    fpTEFD->RestaurarFocoAplicacao();
}

// Sends an ATV and treats a missing status file as "not running". With AutoAtivarGP it starts the
// program and asks once more; a second silence reaches the caller. Other errors, such as an
// invalid status file, don't lead to a start.
void TKvTEFDClass::VerificaAtivo()
{
    try {
        ATV();
    } catch (const EKvTEFDGPNaoResponde&) {
        if (!AutoAtivarGP)
            throw;
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("O Gerenciador Padrão não está ativo e será ativado automaticamente!"));
        AtivarGP();
        ATV();
    }
}

void TKvTEFDClass::VerificarRequisicaoIniciada()
{
    if (req_.Header().isEmpty())
        throw EKvTEFDErro(QStringLiteral("Nenhuma Requisição Iniciada"));
}

// Opens a request: checks that one is allowed, empties the previous state and the exchange files,
// and writes header and id to the temporary file. The caller then fills req_ and calls
// FinalizarRequisicao. resp_ is cleared on the way, so anything needed from the last answer has to
// be copied beforehand.
void TKvTEFDClass::IniciarRequisicao(const QString& header, int aid)
{
    // Covers calls made while a wait is running, for example from an OnAguardaResp handler. A
    // second request would delete the files the first is waiting for.
    if (aguardando_)
        throw EKvTEFDErro(QStringLiteral("Requisição anterior não concluida"));
    if (arqReq_.isEmpty() || arqTemp_.isEmpty())
        throw EKvTEFDErro(QStringLiteral("Operação ") + header + QStringLiteral(" não disponível para: ") + Name);
    GravaLog(Name + QStringLiteral(" IniciarRequisicao: ") + header);
    VerificaInicializado();
    // Earlier card payments are confirmed before the next one starts. This runs while req_ is
    // still free, because each confirmation is a full request of its own and uses the same
    // members.
    if (EhPagamento(header) && fpTEFD->MultiplosCartoes())
        ConfirmarTransacoesAnteriores();
    // The ATV request is exempt because VerificaAtivo itself sends one; without the exception the
    // two would call each other endlessly. The check also has to come before req_ is filled, since
    // its ATV overwrites it.
    if (header != QLatin1String("ATV"))
        VerificaAtivo();
    fpTEFD->setEstadoReq(TKvTEFDReqEstado::reqIniciando);
    req_.Clear();
    resp_->Clear();
    ApagaEVerifica(arqTemp_);
    ApagaEVerifica(arqReq_);
    ApagaEVerifica(arqResp_);
    ApagaEVerifica(arqSTS_);
    // A given id also becomes the new base of the sequence: after aid 500, the next request
    // without an id gets 501.
    if (aid > 0)
        fpIDSeq_ = aid;
    else
        ++fpIDSeq_;
    req_.setHeader(header);
    req_.setID(fpIDSeq_);
    req_.Conteudo.GravarArquivo(arqTemp_);
}

// Hands the request over and waits for the status file that acknowledges it. On success req_ stays
// filled for LerRespostaRequisicao, while resp_ holds the status file's content. No status file in
// time raises EKvTEFDGPNaoResponde; one that doesn't match raises EKvTEFDSTSInvalido.
void TKvTEFDClass::FinalizarRequisicao()
{
    VerificarRequisicaoIniciada();
    fpTEFD->setEstadoReq(TKvTEFDReqEstado::reqCriandoArquivo);
    // The handler may still add or change fields, so it runs before the 999 trailer is added and
    // the file is written for the last time.
    if (fpTEFD->OnAntesFinalizarRequisicao)
        fpTEFD->OnAntesFinalizarRequisicao(req_);
    const QString h = req_.Header();
    GravaLog(Name + QStringLiteral(" FinalizarRequisicao: ") + h + QStringLiteral(", Fechando arquivo: ") + arqTemp_);
    req_.GravaInformacao(999, 999, QStringLiteral("0"));
    req_.Conteudo.GravarArquivo(arqTemp_, true);
    if (LogDebug)
        GravaLog(ConteudoParaLog(req_.Conteudo));
    GravaLog(Name + QStringLiteral(" FinalizarRequisicao: ") + h + QStringLiteral(", Renomeando: ") + arqTemp_
             + QStringLiteral(" para: ") + arqReq_);
    // The file is completed under the temporary name and only then takes the name the client
    // program looks for, so a half-written request can't be picked up.
    if (QString motivo; !kv::replaceFileAtomic(arqTemp_, arqReq_, &motivo))
        throw EKvTEFArquivo(QStringLiteral("Erro ao Renomear:\r\n") + arqTemp_ + QStringLiteral("para:") +
                            QStringLiteral("\r\n") + arqReq_ + QStringLiteral("\r\n") + motivo);

    fpTEFD->setEstadoReq(TKvTEFDReqEstado::reqAguardandoResposta);
    // The cast makes the multiplication 64-bit, so a large EsperaSTS can't overflow an int.
    const qint64 limite = agoraMs() + qint64(EsperaSTS) * 1000;
    aguardando_ = true;
    GravaLog(Name + QStringLiteral(" FinalizarRequisicao: ") + h + QStringLiteral(", Aguardando: ") + arqSTS_);
    bool interromper = false;
    // Ends the wait on both the normal and the failing path. The -1 tells the handler that waiting
    // is over, so its answer in x is ignored.
    auto fimEspera = [&] {
        aguardando_ = false;
        if (fpTEFD->OnAguardaResp) {
            bool x = false;
            fpTEFD->OnAguardaResp(arqSTS_, -1, x);
        }
    };
    try {
        // The file is looked for at least once, even with a waiting time of zero. The handler
        // receives the remaining seconds here, whereas LerRespostaRequisicao passes the elapsed
        // ones.
        do {
            kv::sleepExclusive(fpTEFD->EsperaSleep());
            if (fpTEFD->OnAguardaResp)
                fpTEFD->OnAguardaResp(arqSTS_, int((limite - agoraMs()) / 1000), interromper);
            if (existeArquivo(arqSTS_))
                break;
        } while (agoraMs() < limite && !interromper);
        GravaLog(Name + QStringLiteral(" FinalizarRequisicao: ") + h + QStringLiteral(", Fim da Espera de: ") + arqSTS_
                 + QLatin1Char(' ')
                 + (existeArquivo(arqSTS_) ? QStringLiteral("Recebido") : QStringLiteral("Não recebido")));
    } catch (...) {
        fimEspera();
        throw;
    }
    fimEspera();

    if (!existeArquivo(arqSTS_))
        throw EKvTEFDGPNaoResponde(QStringLiteral("O gerenciador padrão %1 não está ativo !").arg(Name));

    fpTEFD->setEstadoReq(TKvTEFDReqEstado::reqConferindoResposta);
    GravaLog(Name + QStringLiteral(" FinalizarRequisicao: ") + h + QStringLiteral(", Verificando conteudo de: ") + arqSTS_);
    resp_->LeArquivo(arqSTS_);
    // The status file is removed as soon as it is read, so one that appears during the wait for
    // the answer is new and counts as a sign of activity.
    apaga(arqTemp_);
    apaga(arqSTS_);
    if (!ConferirResposta()) {
        apaga(arqResp_);
        req_.Clear();
        resp_->Clear();
        throw EKvTEFDSTSInvalido(QStringLiteral("Falha na comunicação com o Gereciador Padrão: ") + Name);
    }
    fpTEFD->setEstadoReq(TKvTEFDReqEstado::reqFinalizada);
}

// Accepts a text answer only if it repeats the header and id of the open request and has a valid
// trailer, which rules out late answers and incomplete files. Other answer types carry no such
// data and pass unchecked.
bool TKvTEFDClass::ConferirResposta()
{
    auto* txt = dynamic_cast<TKvTEFDRespTXT*>(resp_.get());
    if (!txt)
        return true;
    return txt->Header == req_.Header() && txt->ID == req_.ID() && txt->TrailerOk();
}

// Waits for the answer file and loads it into resp_. An answer that doesn't belong to the request
// is logged, deleted and waited for again, with the silence limit starting afresh. The accepted
// file stays on disk, because the caller decides in FinalizarResposta whether it is still needed.
void TKvTEFDClass::LerRespostaRequisicao()
{
    VerificarRequisicaoIniciada();
    resp_->Clear();
    const QString h = req_.Header();
    if (!QStringLiteral("CNF|ATV").contains(h) && fpTEFD->TecladoBloqueado())
        fpTEFD->BloquearMouseTeclado(false);

    fpTEFD->setEstadoResp(TKvTEFDRespEstado::respAguardandoResposta);
    bool interromper = false;
    bool aceito = false;
    try {
        while (!aceito && !interromper) {
            const qint64 inicio = agoraMs();
            // The wait ends when the client program stays silent for too
            // long; rewriting its status file shows it is still working.
            qint64 ultimaAtividade = inicio;
            QDateTime ultimoSTS;
            aguardando_ = true;
            GravaLog(Name + QStringLiteral(" LerRespostaRequisicao: ") + h + QStringLiteral(", Aguardando: ") + arqResp_);
            bool esgotado = false;
            try {
                do {
                    kv::sleepExclusive(fpTEFD->EsperaSleep());
                    if (fpTEFD->OnAguardaResp)
                        fpTEFD->OnAguardaResp(arqResp_, int((agoraMs() - inicio) / 1000), interromper);
                    if (existeArquivo(arqSTS_)) {
                        const QDateTime m = QFileInfo(arqSTS_).lastModified();
                        // ultimoSTS starts out invalid, so the first status file seen counts as
                        // activity too. With a limit of 60 seconds and a status file rewritten at
                        // second 50, the wait can last until second 110.
                        if (m != ultimoSTS) {
                            ultimoSTS = m;
                            ultimaAtividade = agoraMs();
                        }
                    }
                    // A limit of zero or less means waiting without end. The answer file is
                    // checked first, so one that arrives just at the limit is still accepted.
                    if (!existeArquivo(arqResp_) && fpTEFD->EsperaMaximaResposta > 0
                        && agoraMs() - ultimaAtividade >= qint64(fpTEFD->EsperaMaximaResposta) * 1000)
                        esgotado = true;
                } while (!existeArquivo(arqResp_) && !interromper && !esgotado);
            } catch (...) {
                aguardando_ = false;
                throw;
            }
            GravaLog(Name + QStringLiteral(" LerRespostaRequisicao: ") + h + QStringLiteral(", Fim da Espera de: ")
                     + arqResp_ + QLatin1Char(' ')
                     + (existeArquivo(arqResp_) ? QStringLiteral("Recebido") : QStringLiteral("Não recebido")));
            aguardando_ = false;
            if (fpTEFD->OnAguardaResp) {
                bool x = false;
                fpTEFD->OnAguardaResp(arqResp_, -1, x);
            }
            if (esgotado)
                throw EKvTEFDGPNaoResponde(
                    QStringLiteral("O gerenciador padrão %1 não respondeu em %2 segundos")
                        .arg(Name)
                        .arg(fpTEFD->EsperaMaximaResposta));

            GravaLog(Name + QStringLiteral(" LerRespostaRequisicao: ") + h
                     + QStringLiteral(", Verificando conteudo de: ") + arqResp_);
            resp_->LeArquivo(arqResp_);
            if (ConferirResposta()) {
                aceito = true;
                if (LogDebug)
                    GravaLog(ConteudoParaLog(resp_->Conteudo));
            } else {
                GravaLog(Name + QStringLiteral(" LerRespostaRequisicao: ") + h
                         + QStringLiteral(", Arquivo inválido desprezado: \"") + arqResp_ + QStringLiteral("\"\r\n")
                         + ConteudoParaLog(resp_->Conteudo));
                resp_->Clear();
                apaga(arqResp_);
            }
        }
    } catch (...) {
        // The request file is removed and the state reset on failure as well as on success, so a
        // failed wait doesn't leave an old request for the client program to find.
        resp_->TipoGP = tipo_;
        fpTEFD->setEstadoResp(TKvTEFDRespEstado::respNenhum);
        apaga(arqReq_);
        throw;
    }
    resp_->TipoGP = tipo_;
    fpTEFD->setEstadoResp(TKvTEFDRespEstado::respNenhum);
    apaga(arqReq_);
}

// Closes the request and frees req_ and resp_. With apagarArqResp false the answer file stays
// behind: for an approved payment it remains until the payment is confirmed, and after a crash the
// next start finds it. If the deletion fails, the exception comes before the two are cleared.
void TKvTEFDClass::FinalizarResposta(bool apagarArqResp)
{
    fpTEFD->setEstadoResp(TKvTEFDRespEstado::respConcluida);
    GravaLog(Name + QStringLiteral(" FinalizarResposta: ") + req_.Header());
    if (apagarArqResp)
        ApagaEVerifica(arqResp_);
    req_.Clear();
    resp_->Clear();
}

// ---- operations --------------------------------------------------------

bool TKvTEFDClass::ConcluirRequisicao()
{
    FinalizarRequisicao();
    LerRespostaRequisicao();
    bool r = false;
    try {
        // Read before ProcessarResposta, because printing the receipt can send a CNF or NCN, and
        // that request clears resp_.
        r = resp_->TransacaoAprovada();
        ProcessarResposta();
    } catch (...) {
        FinalizarResposta(true);
        throw;
    }
    FinalizarResposta(true);
    return r;
}

// The status file alone is the reply, so no answer file is awaited.
void TKvTEFDClass::ATV()
{
    IniciarRequisicao(QStringLiteral("ATV"));
    FinalizarRequisicao();
}

bool TKvTEFDClass::ADM()
{
    IniciarRequisicao(QStringLiteral("ADM"));
    IncluirIdentificacao();
    return ConcluirRequisicao();
}

bool TKvTEFDClass::PRE(double valor, const QString& documentoVinculado, int moeda)
{
    IniciarRequisicao(QStringLiteral("PRE"));
    req_.setDocumentoVinculado(documentoVinculado);
    req_.setValorTotal(valor);
    req_.setMoeda(moeda);
    IncluirIdentificacao();
    return ConcluirRequisicao();
}

bool TKvTEFDClass::CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
                       const QString& codigoAutorizacao)
{
    IniciarRequisicao(QStringLiteral("CNC"));
    req_.setValorTotal(valor);
    req_.setRede(rede);
    req_.setNSU(nsu);
    req_.setDataHoraTransacaoComprovante(dataHora);
    if (!codigoAutorizacao.isEmpty())
        req_.setCodigoAutorizacaoTransacao(codigoAutorizacao);
    IncluirIdentificacao();
    return ConcluirRequisicao();
}

// Cancels the transaction currently held in resp_. It works from a copy because IniciarRequisicao
// clears resp_ before the fields are filled in. Without a request path, the cancellation goes
// through the overload with explicit values.
bool TKvTEFDClass::CNC()
{
    auto c = CriarResposta(tipo_);
    c->Assign(*resp_);
    if (arqReq_.isEmpty())
        // A library gateway cancels through its own operation.
        return CNC(c->Rede, c->NSU, c->DataHoraTransacaoComprovante, c->ValorTotal, c->CodigoAutorizacaoTransacao);
    IniciarRequisicao(QStringLiteral("CNC"));
    req_.setDocumentoVinculado(c->DocumentoVinculado);
    req_.setValorTotal(c->ValorTotal);
    req_.setCMC7(c->CMC7);
    // A blank means that no person type was given, and the field is then left out of the request.
    if (c->TipoPessoa != QLatin1Char(' '))
        req_.setTipoPessoa(c->TipoPessoa);
    req_.setDocumentoPessoa(c->DocumentoPessoa);
    req_.setDataCheque(c->DataCheque);
    req_.setRede(c->Rede);
    req_.setNSU(c->NSU);
    req_.setDataHoraTransacaoComprovante(c->DataHoraTransacaoComprovante);
    req_.setCodigoAutorizacaoTransacao(c->CodigoAutorizacaoTransacao);
    const QString cheque[7] = {c->Banco, c->Agencia, c->AgenciaDC, c->Conta, c->ContaDC, c->Cheque, c->ChequeDC};
    for (int k = 0; k < 7; ++k)
        req_.setCheque(k, cheque[k]);
    req_.setMoeda(c->Moeda);
    IncluirIdentificacao();
    return ConcluirRequisicao();
}

// The amount is checked before a request is started, so a refused one never touches the exchange
// files. The answer is handled by ProcessarRespostaPagamento, which keeps an approved payment
// pending instead of closing it at once.
bool TKvTEFDClass::CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado, int moeda)
{
    VerificarTransacaoPagamento(valor);
    IniciarRequisicao(QStringLiteral("CRT"));
    req_.setDocumentoVinculado(documentoVinculado);
    req_.setValorTotal(valor);
    req_.setMoeda(moeda);
    IncluirIdentificacao();
    FinalizarRequisicao();
    return ProcessarRespostaPagamento(indiceFPG, valor);
}

bool TKvTEFDClass::CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado,
                       const QString& cmc7, QChar tipoPessoa, const QString& documentoPessoa,
                       const QDateTime& dataCheque, const QString& banco, const QString& agencia,
                       const QString& agenciaDC, const QString& conta, const QString& contaDC,
                       const QString& cheque, const QString& chequeDC, const QString&)
{
    VerificarTransacaoPagamento(valor);
    IniciarRequisicao(QStringLiteral("CHQ"));
    req_.setDocumentoVinculado(documentoVinculado);
    req_.setValorTotal(valor);
    req_.setCMC7(cmc7);
    if (tipoPessoa != QLatin1Char(' '))
        req_.setTipoPessoa(tipoPessoa);
    req_.setDocumentoPessoa(documentoPessoa);
    req_.setDataCheque(dataCheque);
    const QString campos[7] = {banco, agencia, agenciaDC, conta, contaDC, cheque, chequeDC};
    for (int k = 0; k < 7; ++k)
        req_.setCheque(k, campos[k]);
    req_.setMoeda(0);
    IncluirIdentificacao();
    FinalizarRequisicao();
    // The answer is read here and again inside ProcessarRespostaPagamento. That works because
    // reading leaves the file on disk. The early read lets an answer with status "0" and no
    // receipt lines show its operator text, which the approved path there doesn't do.
    LerRespostaRequisicao();
    if (resp_->QtdLinhasComprovante <= 0 && resp_->StatusTransacao == QLatin1String("0"))
        ProcessarResposta();
    return ProcessarRespostaPagamento(indiceFPG, valor);
}

void TKvTEFDClass::ExibirMensagemPinPad(const QString&)
{
    throw EKvTEFDErro(QStringLiteral("ExibirMensagemPinPad não disponível para: ") + Name);
}

bool TKvTEFDClass::CDP(const QString& entidadeCliente, QString& resposta)
{
    IniciarRequisicao(QStringLiteral("CDP"));
    req_.GravaInformacao(6, 0, entidadeCliente);
    IncluirIdentificacao();
    FinalizarRequisicao();
    LerRespostaRequisicao();
    // Both results are taken before FinalizarResposta clears resp_.
    resposta = resp_->DocumentoPessoa;
    const bool r = resp_->TransacaoAprovada();
    FinalizarResposta(true);
    return r;
}

// Confirms a transaction. Only the status file is awaited, so returning without an exception means
// that the client program acknowledged the request.
void TKvTEFDClass::CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
                       const QString& documentoVinculado)
{
    IniciarRequisicao(QStringLiteral("CNF"));
    req_.setDocumentoVinculado(documentoVinculado);
    req_.setRede(rede);
    req_.setNSU(nsu);
    req_.setFinalizacao(finalizacao);
    FinalizarRequisicao();
}

void TKvTEFDClass::CNF()
{
    // The copies are necessary: the other overload takes references, and its IniciarRequisicao
    // clears resp_ before reading them. Passing the members directly would send empty fields.
    const auto r = resp_->Rede, n = resp_->NSU, f = resp_->Finalizacao, d = resp_->DocumentoVinculado;
    CNF(r, n, f, d);
}

// Undoes an unconfirmed transaction and tells the operator. The message comes only after the
// request was acknowledged and lists just the known details: an amount of 12.5 appears as "12,50"
// and an amount of 0 is left out.
void TKvTEFDClass::NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor,
                       const QString& documentoVinculado)
{
    IniciarRequisicao(QStringLiteral("NCN"));
    req_.setDocumentoVinculado(documentoVinculado);
    req_.setRede(rede);
    req_.setNSU(nsu);
    req_.setFinalizacao(finalizacao);
    FinalizarRequisicao();
    QString msg = QStringLiteral("Última Transação TEF foi cancelada");
    QString det;
    if (!rede.isEmpty())
        det += QStringLiteral("Rede: ") + rede + QStringLiteral("\r\n");
    if (!nsu.isEmpty())
        det += QStringLiteral("NSU: ") + nsu + QStringLiteral("\r\n");
    if (valor != 0)
        det += QStringLiteral("Valor: ") + QString::number(valor, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    if (!det.isEmpty())
        msg += QStringLiteral("\r\n\r\n") + det;
    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, msg);
}

void TKvTEFDClass::NCN()
{
    // Copied for the same reason as in CNF: the request clears resp_ while the arguments are still
    // needed.
    const auto r = resp_->Rede, n = resp_->NSU, f = resp_->Finalizacao, d = resp_->DocumentoVinculado;
    const double v = resp_->ValorTotal;
    NCN(r, n, f, v, d);
}

// ---- answers and pending transactions ----------------------------------

void TKvTEFDClass::VerificarTransacaoPagamento(double valor)
{
    const double v = RoundTo2Even(valor);
    if (v <= 0)
        throw EKvTEFDErro(QStringLiteral("Valor inválido"));
    const QChar e = fpTEFD->EstadoECF();
    if (e != QLatin1Char('N') && e != QLatin1Char('P') && e != QLatin1Char('V'))
        throw EKvTEFDErro(
            QStringLiteral("ECF deve estar em Estado de \"Venda\", \"Pagamento\" ou \"Não Fiscal\""));
    auto& p = fpTEFD->RespostasPendentes();
    p.SaldoAPagar = RoundTo2(fpTEFD->InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal)
                             - fpTEFD->InfoECFAsDouble(TKvTEFDInfoECF::ineTotalAPagar));
    const double restante = p.SaldoRestante();
    if (fpTEFD->TrocoMaximo > 0) {
        // The cent of tolerance absorbs rounding. With 50.00 open and a maximum change of 20.00,
        // 70.01 is accepted and 70.02 refused. Without permitted change, the amount may not exceed
        // the balance.
        if (v - (restante + fpTEFD->TrocoMaximo) > 0.01 + 1e-9)
            throw EKvTEFDErro(QStringLiteral("Operação TEF permite Troco Máximo de R$ ")
                              + QString::number(fpTEFD->TrocoMaximo, 'f', 2));
    } else if (v > restante + 1e-9) {
        throw EKvTEFDErro(QStringLiteral("Operação TEF deve ser limitada ao Saldo restante a Pagar"));
    }
    const int maximo = fpTEFD->NumeroMaximoCartoes();
    if (fpTEFD->MultiplosCartoes() && maximo > 0) {
        const QString limite = QStringLiteral("Multiplos Cartões Limitado a %1 operações.").arg(maximo);
        if (p.Count() >= maximo)
            throw EKvTEFDErro(limite);
        // The last permitted card has to cover the whole rest. With a maximum of 3 and two
        // payments pending, 3 - 2 leaves one operation, so an amount below the balance would leave
        // a sum no further card could pay.
        if (std::abs(v - restante) > 1e-9 && maximo - p.Count() <= 1)
            throw EKvTEFDErro(limite + QStringLiteral("\r\n") + QStringLiteral("Esta Operação TEF deve ser igual ao Saldo a Pagar"));
    }
}

// Lists this gateway's own copies only, as its name is part of the pattern. The three-digit
// numbers make name order equal to numeric order.
QStringList TKvTEFDClass::ArquivosBackup() const
{
    QDir d(fpTEFD->PathBackup());
    QStringList r;
    for (const QString& f : d.entryList({QStringLiteral("Kv_") + Name + QStringLiteral("_*.tef")}, QDir::Files, QDir::Name))
        r << d.filePath(f);
    return r;
}

// Writes a reduced copy of resp_ under the first free number from 001 to 999 and remembers its
// path. If 001 and 003 exist, 002 is used, so the numbers don't show the age of the copies. It
// throws when no number is free, because an existing copy may be the only record of an open
// transaction.
QString TKvTEFDClass::CopiarResposta()
{
    QString arq;
    for (int n = 1; n <= 999; ++n) {
        const QString c = fpTEFD->PathBackup() + QStringLiteral("/Kv_") + Name + QLatin1Char('_')
                          + QString::number(n).rightJustified(3, QLatin1Char('0')) + QStringLiteral(".tef");
        if (!QFile::exists(c)) {
            arq = c;
            break;
        }
    }
    if (arq.isEmpty())
        throw EKvTEFDErro(QStringLiteral("Não há número livre para a cópia de segurança da transação TEF em:\r\n")
                          + fpTEFD->PathBackup());
    GravaLog(Name + QStringLiteral(" CopiarResposta: ") + resp_->Header + QStringLiteral(" - ")
             + QString::number(resp_->ID) + QStringLiteral(" Arq: ") + arq);
    // The copy keeps only what confirming or cancelling it needs; card data
    // and receipt lines stay with the client program's own answer file.
    const QList<int> mantidos = CamposBackup();
    TKvTEFArquivo copia;
    TKvTEFLinha l;
    for (const QString& s : resp_->Conteudo.Conteudo()) {
        l.setLinha(s);
        // Of field 10 only sequence 0 is kept. Its other sequences are dropped even though the
        // field number is in the list.
        if (mantidos.contains(l.Identificacao()) && !(l.Identificacao() == 10 && l.Sequencia() != 0))
            copia.AdicionarLinha(s);
    }
    copia.GravarArquivo(arq, true);
    resp_->setArqBackup(arq);
    return arq;
}

// Brings the printer to the free state 'L' by closing or cancelling what is open. The state is
// read again afterwards, since a command that returns normally doesn't prove that the printer is
// free.
void TKvTEFDClass::LiberarECF()
{
    const QChar e = fpTEFD->EstadoECF();
    if (e == QLatin1Char('C'))
        fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaVinculado);
    else if (e == QLatin1Char('G') || e == QLatin1Char('R'))
        fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
    else if (e == QLatin1Char('P') || e == QLatin1Char('V'))
        fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
    if (fpTEFD->EstadoECF() != QLatin1Char('L'))
        throw EKvTEFDECF(QStringLiteral("ECF não está LIVRE"));
}

// The fields that survive in a backup. Any field that CNF, NCN or CNC reads after a restart must
// be listed, or it comes back empty. Field 899 has to stay in both lists, because the mark of a
// sent confirmation is stored there.
QList<int> TKvTEFDClass::CamposBackup() const
{
    if (dynamic_cast<const TKvTEFDRespTXT*>(resp_.get()))
        return {0, 1, 2, 3, 4, 9, 10, 12, 13, 22, 23, 27, 28, 729, 899, 999};
    // The library gateways' field codes: mode, date and time, institution,
    // the NSUs, the authorisation and the network.
    return {100, 101, 105, 131, 133, 134, 135, 156, 158, 899};
}

// Turns the approved answer in resp_ into a pending payment and registers it with the printer. The
// backup is written first, so a crash during registration still leaves a file from which the
// transaction can be settled.
void TKvTEFDClass::RegistrarPagamentoPendente(const QString& indiceFPG, double valor, const QString& pergunta)
{
    resp_->setIndiceFPG_ECF(indiceFPG);
    CopiarResposta();
    resp_->ViaClienteReduzida = fpTEFD->ImprimirViaClienteReduzida;
    auto& p = fpTEFD->RespostasPendentes();
    auto copia = CriarResposta(tipo_);
    copia->Assign(*resp_);
    // The list takes ownership below; this pointer only reaches the entry. It must not be used
    // after CancelarTransacoesPendentes.
    TKvTEFDResp* pendente = copia.get();
    p.Add(std::move(copia));

    if (fpTEFD->AutoEfetuarPagamento()) {
        bool registrado = false;
        for (;;) {
            try {
                fpTEFD->ECFPagamento(indiceFPG, valor);
                p.SaldoAPagar = RoundTo2Even(p.SaldoAPagar - valor);
                pendente->setOrdemPagamento(p.Count() + 1);
                registrado = true;
                break;
            } catch (const EKvTEFDECF&) {
                // Only printer errors lead to the question, and yes repeats the same registration.
                // The balance is reduced only after ECFPagamento succeeds, so failed attempts
                // don't lower it.
                if (fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, pergunta) != mrYes) {
                    // The operator gave up; a coupon that will not cancel is left to the sale's own undo.
                    try {
                        fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
                    } catch (const EKvTEFErro& e) {
                        GravaLog(QStringLiteral("Cancelamento do cupom falhou: ") + e.message());
                    }
                    break;
                }
            }
        }
        if (!registrado) {
            // A payment the printer didn't accept takes the whole sale with it: all pending
            // transactions are cancelled and the coupon isn't finished.
            fpTEFD->CancelarTransacoesPendentes();
            return;
        }
    }
    if (p.SaldoRestante() <= 0 && fpTEFD->AutoFinalizarCupom()) {
        fpTEFD->FinalizarCupom(false);
        fpTEFD->ImprimirTransacoesPendentes();
    }
}

// Reads the answer to a payment and either keeps it pending or closes it. The result tells whether
// the transaction was approved, not whether its payment could be registered with the printer
// afterwards.
bool TKvTEFDClass::ProcessarRespostaPagamento(const QString& indiceFPG, double valor)
{
    LerRespostaRequisicao();
    GravaLog(Name + QStringLiteral(" ProcessarRespostaPagamento: ") + resp_->Header + QStringLiteral(" - ")
             + QString::number(resp_->ID) + QStringLiteral(" Indice: ") + indiceFPG + QStringLiteral(" Valor:")
             + valor00Classe(valor));
    auto& p = fpTEFD->RespostasPendentes();
    const bool aprovada = resp_->TransacaoAprovada();
    // Determined before the balance changes. With 30.00 open, a payment of 30.00 is the last one
    // and one of 20.00 isn't; the small margin covers floating-point noise.
    const bool ultimoPagamento = valor >= p.SaldoRestante() - 1e-9;

    if (aprovada) {
        resp_->setIndiceFPG_ECF(indiceFPG);
        try {
            CopiarResposta();
        } catch (const EKvTEFErro&) {
            // Without a backup the transaction could not be undone after a
            // crash: it is not confirmed now, and the failure is reported.
            try {
                NCN();
            } catch (const EKvTEFErro& e) {
                GravaLog(QStringLiteral("NCN falhou: ") + e.message());
            }
            // Stands outside the inner handler, so it rethrows the failed backup and not an NCN
            // error, which was only logged.
            throw;
        }
        // Remembers the answer file that stays on disk, so ConfirmarTransacoesAnteriores can
        // delete it once the payment is confirmed.
        resp_->ArqRespPendente = arqResp_;
        resp_->ViaClienteReduzida = fpTEFD->ImprimirViaClienteReduzida;
        auto copia = CriarResposta(tipo_);
        copia->Assign(*resp_);
        TKvTEFDResp* pendente = copia.get();
        p.Add(std::move(copia));

        bool registrado = true;
        if (fpTEFD->AutoEfetuarPagamento()) {
            registrado = false;
            // The keyboard is released below only if it was locked here; a lock set by the caller
            // stays in place.
            const bool jaBloqueado = fpTEFD->TecladoBloqueado();
            for (;;) {
                try {
                    if (!jaBloqueado)
                        fpTEFD->BloquearMouseTeclado(true);
                    fpTEFD->ECFPagamento(indiceFPG, valor);
                    p.SaldoAPagar = RoundTo2(p.SaldoAPagar - valor);
                    pendente->setOrdemPagamento(
                        (resp_->Header == QLatin1String("CHQ") && fpTEFD->CHQEmGerencial) ? 999 : p.Count() + 1);
                    registrado = true;
                    break;
                } catch (const EKvTEFDECF&) {
                    if (fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo,
                                           QStringLiteral("Erro na impressão.\r\nDeseja tentar novamente ?"))
                        != mrYes) {
                        // The operator gave up; a coupon that will not cancel is left to the sale's own undo.
                        try {
                            fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
                        } catch (const EKvTEFErro& e) {
                            GravaLog(QStringLiteral("Cancelamento do cupom falhou: ") + e.message());
                        }
                        break;
                    }
                }
            }
            if (!jaBloqueado)
                fpTEFD->BloquearMouseTeclado(false);
            if (!registrado)
                fpTEFD->CancelarTransacoesPendentes();
        }
        if (registrado) {
            // Keeps the answer file, because the payment isn't confirmed yet. req_ and resp_ are
            // cleared, so from here on the entry in the pending list represents the transaction.
            FinalizarResposta(false);
            if (fpTEFD->AutoFinalizarCupom() && p.SaldoRestante() <= 0) {
                fpTEFD->FinalizarCupom(false);
                fpTEFD->ImprimirTransacoesPendentes();
            }
        }
    } else {
        try {
            ProcessarResposta();
        } catch (...) {
            FinalizarResposta(true);
            throw;
        }
        FinalizarResposta(true);
        // The question is asked only when the refused payment would have closed the sale and
        // earlier ones are pending. Any reply but yes cancels the coupon and those payments.
        if (ultimoPagamento && p.Count() > 0
            && fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo,
                                  QStringLiteral("Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?"))
                   != mrYes) {
            fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
            fpTEFD->CancelarTransacoesPendentes();
        }
    }
    return aprovada;
}

// Handles an answer that isn't kept as a payment: with receipt lines it prints them, otherwise it
// shows the operator text if there is one.
void TKvTEFDClass::ProcessarResposta()
{
    VerificarRequisicaoIniciada();
    GravaLog(Name + QStringLiteral(" ProcessarResposta: ") + req_.Header());
    fpTEFD->setEstadoResp(TKvTEFDRespEstado::respProcessando);
    auto& p = fpTEFD->RespostasPendentes();
    if (resp_->QtdLinhasComprovante > 0) {
        // The copy gives OnDepoisConfirmarTransacoes something to read, since the confirmation
        // sent by ImprimirRelatorio clears resp_.
        auto copia = CriarResposta(tipo_);
        copia->Assign(*resp_);
        p.Add(std::move(copia));
        try {
            ImprimirRelatorio();
            if (fpTEFD->OnDepoisConfirmarTransacoes)
                fpTEFD->OnDepoisConfirmarTransacoes(p);
        } catch (...) {
            p.Clear();
            throw;
        }
        p.Clear();
    } else if (!resp_->TextoEspecialOperador.isEmpty()) {
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, resp_->TextoEspecialOperador);
    }
}

// Prints the receipt and then settles the transaction by the outcome: CNF if it was printed, NCN
// if the operator gave up. A failed print is repeated from the start for as long as the operator
// agrees.
void TKvTEFDClass::ImprimirRelatorio()
{
    if (resp_->QtdLinhasComprovante <= 0)
        return;
    GravaLog(Name + QStringLiteral(" ImprimirRelatorio: ") + resp_->Header);
    if (SalvarArquivoBackup)
        CopiarResposta();
    fpTEFD->BloquearMouseTeclado(true);
    bool impressaoOk = false;
    for (;;) {
        bool exibiu = false;
        try {
            // Each attempt starts by freeing the printer, as a failed one may have left a report
            // open. Here 'N' is cancelled as well, which LiberarECF doesn't do.
            QChar e = fpTEFD->EstadoECF();
            if (e != QLatin1Char('L')) {
                if (e == QLatin1Char('C'))
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaVinculado);
                else if (e == QLatin1Char('G') || e == QLatin1Char('R'))
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
                else if (e == QLatin1Char('N') || e == QLatin1Char('P') || e == QLatin1Char('V'))
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
                if (fpTEFD->EstadoECF() != QLatin1Char('L'))
                    throw EKvTEFDECF(QStringLiteral("ECF não está LIVRE"));
            }
            const qint64 inicio = agoraMs();
            if (!resp_->TextoEspecialOperador.isEmpty()) {
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgOperador, resp_->TextoEspecialOperador);
                exibiu = true;
            }
            if (!resp_->TextoEspecialCliente.isEmpty()) {
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgCliente, resp_->TextoEspecialCliente);
                exibiu = true;
            }
            bool aberto = false;
            for (int via = 1; via <= NumVias(); ++via) {
                const QStringList& img = via == 1 ? resp_->ImagemComprovante1aVia : resp_->ImagemComprovante2aVia;
                if (img.isEmpty())
                    continue;
                // The report is opened by the first copy that has lines, not by copy 1 as such. If
                // the first is empty, the second opens it and no tear-off message appears. With no
                // lines at all, no report is opened or closed.
                if (!aberto) {
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeAbreGerencial);
                    aberto = true;
                } else {
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opePulaLinhas);
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmDestaqueVia,
                                       QStringLiteral("Destaque a %1ª Via").arg(via));
                }
                fpTEFD->ECFImprimeVia(TKvTEFDTipoRelatorio::trGerencial, via, img);
            }
            if (aberto)
                fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
            if (exibiu) {
                // Keeps the messages visible for at least five seconds, counted from before they
                // appeared. If printing took three seconds, only two more are waited.
                while (agoraMs() - inicio < 5000)
                    kv::sleepExclusive(fpTEFD->EsperaSleep());
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
            }
            impressaoOk = true;
            break;
        } catch (const EKvTEFDECF&) {
            if (exibiu) {
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
            }
            if (fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo,
                                   QStringLiteral("Erro na impressão.\r\nDeseja tentar novamente ?"))
                != mrYes)
                break;
        } catch (...) {
            fpTEFD->BloquearMouseTeclado(false);
            throw;
        }
    }
    // Taken as a copy because CNF and NCN clear resp_. Both are sent only while the backup file
    // exists; without one, neither goes out.
    const QString backup = resp_->ArqBackup();
    int tentativas = 0;
    // A second pass happens only when the backup could not be deleted. TentativasMaximas limits
    // the passes, so a locked file can't hold the program here.
    while (existeArquivo(backup) && tentativas++ < fpTEFD->TentativasMaximas) {
        if (resp_->Confirmar) {
            try {
                if (impressaoOk)
                    CNF();
                else
                    NCN();
            } catch (const EKvTEFErro& e) {
                // The answer file stays behind and is settled at the next start.
                GravaLog(QStringLiteral("Confirmação pendente: ") + e.message());
            }
        }
        apaga(backup);
    }
    fpTEFD->BloquearMouseTeclado(false);
    if (!impressaoOk)
        throw EKvTEFDECF(QStringLiteral("Impressão de Relatório Falhou"));
}

// Confirms this gateway's pending payments before another card is used. Entries of other gateways,
// other operations and payments already confirmed are skipped. The entries stay in the list,
// marked, as they are still needed for printing or a later cancellation.
void TKvTEFDClass::ConfirmarTransacoesAnteriores()
{
    GravaLog(QStringLiteral("ConfirmarTransacoesAnteriores"));
    auto& p = fpTEFD->RespostasPendentes();
    for (int i = 0; i < p.Count(); ++i) {
        TKvTEFDResp* r = p.Item(i);
        if (r->CNFEnviado() || r->TipoGP != tipo_ || !EhPagamento(r->Header))
            continue;
        // Sent without the request cycle's own start (which would recurse).
        const auto rede = r->Rede, nsu = r->NSU, fin = r->Finalizacao, doc = r->DocumentoVinculado;
        IniciarRequisicao(QStringLiteral("CNF"));
        req_.setDocumentoVinculado(doc);
        req_.setRede(rede);
        req_.setNSU(nsu);
        req_.setFinalizacao(fin);
        FinalizarRequisicao();
        // Reached only after the status file arrived, as FinalizarRequisicao throws otherwise. A
        // failed confirmation leaves the entry unmarked, and the next call sends it again.
        r->setCNFEnviado(true);
        if (!r->ArqBackup().isEmpty() && QFile::exists(r->ArqBackup())) {
            TKvTEFArquivo b;
            b.LeArquivo(r->ArqBackup());
            // Stores the mark on disk too. After a crash, CancelarTransacoesPendentesClass looks
            // at CNFEnviado to choose between a CNC for a confirmed transaction and an NCN for an
            // open one.
            b.GravaInformacao(899, 1, QStringLiteral("S"));
            b.GravarArquivo(r->ArqBackup(), true);
        }
        ApagaEVerifica(r->ArqRespPendente);
    }
}

// Decides at start what happens to transactions left over. If the printer shows none of the states
// N, O, P or V, the backups are confirmed; otherwise they are cancelled. A printer that can't be
// read counts as 'O' and leads to cancellation, as does a false argument.
void TKvTEFDClass::VerificarTransacoesPendentesClass(bool aVerificarCupom)
{
    if (aVerificarCupom) {
        QChar e = QLatin1Char('O');
        try {
            e = fpTEFD->EstadoECF();
        } catch (const std::exception&) {
            e = QLatin1Char('O');
        }
        fpTEFD->setGPAtual(tipo_);
        if (!QStringLiteral("NOPV").contains(e)) {
            ConfirmarTransacoesBackup();
            return;
        }
    }
    CancelarTransacoesPendentesClass();
}

// Sends a CNF for each backup and reports the results together at the end. A file stays first in
// the list until it succeeds or uses up its attempts, so every pass either shortens the list or
// counts an attempt, and the loop ends.
void TKvTEFDClass::ConfirmarTransacoesBackup()
{
    QStringList arquivos = ArquivosBackup();
    auto& p = fpTEFD->RespostasPendentes();
    p.Clear();
    const int encontrados = int(arquivos.size());
    QString nsus, falhas;
    int tentativas = 0, confirmados = 0;
    while (!arquivos.isEmpty()) {
        const QString arq = arquivos.first();
        if (!QFile::exists(arq)) {
            arquivos.removeFirst();
            continue;
        }
        try {
            resp_->LeArquivo(arq);
            CNF();
            // CNF's request cycle cleared Resp: read the copy again.
            resp_->LeArquivo(arq);
            auto copia = CriarResposta(tipo_);
            copia->Assign(*resp_);
            p.Add(std::move(copia));
            if (!resp_->NSU.trimmed().isEmpty())
                nsus += QStringLiteral("NSU: ") + resp_->NSU + QStringLiteral("\r\n");
            QFile::remove(arq);
            arquivos.removeFirst();
            tentativas = 0;
            ++confirmados;
        } catch (const EKvTEFErro& e) {
            GravaLog(Name + QStringLiteral(" ConfirmarTransacoesBackup: ") + arq + QStringLiteral(" ") + e.message());
            // Attempts are counted per file. With a maximum of 3, the third failure in a row puts
            // the file on the failure list, and the next one starts again at zero.
            if (++tentativas >= fpTEFD->TentativasMaximas) {
                // Left on disk for the next start.
                falhas += arq + QStringLiteral("\r\n");
                arquivos.removeFirst();
                tentativas = 0;
            }
        }
    }
    if (fpTEFD->OnDepoisConfirmarTransacoes && p.Count() > 0)
        fpTEFD->OnDepoisConfirmarTransacoes(p);
    p.Clear();
    if (encontrados > 0 && confirmados > 0)
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n%1\r\n"
                                          "(Para Cielo utilizar os 6 últimos dígitos.)")
                               .arg(nsus));
    if (!falhas.isEmpty())
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Não foi possível confirmar as transações TEF dos arquivos abaixo.\r\n"
                                          "Serão tentadas de novo na próxima inicialização:\r\n")
                               + falhas);
}

// Cancels whatever the backups and the answer file still show as open. An unconfirmed transaction
// gets an NCN, a confirmed one a CNC, and a file describing one already cancelled is removed
// without another request.
void TKvTEFDClass::CancelarTransacoesPendentesClass()
{
    GravaLog(Name + QStringLiteral(" CancelarTransacoesPendentesClass "));
    QStringList lista = ArquivosBackup();
    TKvTEFRespostas cancelados;

    // Unconfirmed transactions first.
    int i = 0, k = int(lista.size()) - 1;
    // Moves the unconfirmed files to the front in one pass: those before i are unconfirmed, those
    // behind k confirmed. From A (confirmed), B and C (both open), C moves to the front, then B
    // behind it, giving C, B, A. The last file left between the marks needs no check, as either
    // group fits it.
    while (i < k) {
        bool confirmado = false;
        try {
            resp_->LeArquivo(lista[k]);
            confirmado = !QStringLiteral("CNC,ADM").contains(resp_->Header) && resp_->CNFEnviado();
        } catch (const EKvTEFErro& e) {
            // An unreadable answer file counts as unconfirmed.
            GravaLog(QStringLiteral("Resposta ilegível ") + lista[k] + QStringLiteral(": ") + e.message());
        }
        if (confirmado) {
            --k;
        } else {
            lista.move(k, i);
            ++i;
        }
    }
    // Added last, after the backups, because it may describe the same transaction as one of them.
    // Every new request also deletes this file, so the loop below drops entries that no longer
    // exist.
    if (existeArquivo(arqResp_))
        lista << arqResp_;

    QString falhas;
    int tentativas = 0;
    while (!lista.isEmpty()) {
        const QString arq = lista.first();
        if (!QFile::exists(arq)) {
            lista.removeFirst();
            continue;
        }
        try {
            resp_->LeArquivo(arq);
            bool repetido = false;
            for (int c = 0; c < cancelados.Count(); ++c) {
                const TKvTEFResp* x = cancelados.Objects(c);
                if (dynamic_cast<TKvTEFDRespTXT*>(resp_.get())) {
                    // Text answers are the same transaction when network, NSU and finalisation
                    // agree and the amounts differ by less than half a cent. Other answers are
                    // compared by document number alone, so several may share one, and each is
                    // still added to the list given to OnDepoisCancelarTransacoes.
                    repetido = x->Rede == resp_->Rede && x->NSU == resp_->NSU && x->Finalizacao == resp_->Finalizacao
                               && std::abs(x->ValorTotal - resp_->ValorTotal) < 0.005;
                } else {
                    repetido = x->DocumentoVinculado == resp_->DocumentoVinculado;
                }
                if (repetido)
                    break;
            }
            if (repetido) {
                if (!dynamic_cast<TKvTEFDRespTXT*>(resp_.get())) {
                    auto c = CriarResposta(tipo_);
                    c->Assign(*resp_);
                    cancelados.Add(std::move(c));
                }
                QFile::remove(arq);
                lista.removeFirst();
                continue;
            }
            // Copied before the request, which clears resp_, so that the handlers and the
            // duplicate check still have the data.
            auto copia = CriarResposta(tipo_);
            copia->Assign(*resp_);
            if (fpTEFD->OnAntesCancelarTransacao) {
                // The caller's notice must not stop the cancellation itself.
                try {
                    fpTEFD->OnAntesCancelarTransacao(*copia);
                } catch (const std::exception& e) {
                    GravaLog(QStringLiteral("OnAntesCancelarTransacao: ") + QString::fromUtf8(e.what()));
                } catch (...) {
                    GravaLog(QStringLiteral("OnAntesCancelarTransacao: erro desconhecido"));
                }
            }
            bool contaCancelado = true;
            if (resp_->CNFEnviado() && resp_->Header != QLatin1String("CHQ")) {
                if (!CNC()) {
                    // Yes starts over with the same file, which is read again because the request
                    // cleared resp_; this doesn't count as a failed attempt. No drops the file but
                    // keeps the transaction out of cancelados.
                    if (fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo,
                                           QStringLiteral("Não foi possível Cancelar a Transação TEF.\r\n"
                                                          "Deseja tentar novamente ?"))
                        == mrYes)
                        continue;
                    contaCancelado = false;
                }
            } else {
                NCN();
            }
            QFile::remove(arq);
            lista.removeFirst();
            tentativas = 0;
            if (contaCancelado)
                cancelados.Add(std::move(copia));
        } catch (const EKvTEFErro& e) {
            GravaLog(Name + QStringLiteral(" CancelarTransacoesPendentesClass: ") + arq + QStringLiteral(" ")
                     + e.message());
            // Only exceptions count as attempts. The file is removed from the list but not deleted
            // here, and its path is named in the closing message.
            if (++tentativas >= fpTEFD->TentativasMaximas) {
                falhas += arq + QStringLiteral("\r\n");
                lista.removeFirst();
                tentativas = 0;
            }
        }
    }
    if (fpTEFD->OnDepoisCancelarTransacoes)
        fpTEFD->OnDepoisCancelarTransacoes(cancelados);
    if (!falhas.isEmpty())
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Não foi possível cancelar as transações TEF dos arquivos abaixo.\r\n"
                                          "Serão tentadas de novo na próxima inicialização:\r\n")
                               + falhas);
}

} // namespace kv::tef
