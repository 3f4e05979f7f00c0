/*
 * Drives payment, cheque, cancellation and administrative operations through the CliSiTef library
 * as a question and answer dialogue. Inicializar must succeed first; an operation then goes
 * through ExecutarFuncao, which starts the function and, while the library answers 10000, leaves
 * ConduzirDialogo to show messages, collect input and store returned fields in Resp(). On status 0
 * the operation prints its receipt through ProcessarResposta or registers a pending payment, which
 * CNF or NCN later closes through FinalizarTransacao. Preset answers in respostas_, the flags
 * fCancelamento and fReimpressao, and the list of processed documents carry state from one of
 * these steps to the next.
 */
#include "tef/KvTEFDCliSiTef.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <cmath>
#include <cstring>

namespace kv::tef {

namespace {

// Status by which the library asks for another round. ExecutarFuncao enters the dialogue on this
// value alone, and the loop in ConduzirDialogo ends on any other.
constexpr int kContinuar = 10000;
// Size of the one buffer used in both directions. The last byte is kept for the terminator, so an
// answer has at most 20000 bytes.
constexpr int kTamanhoBuffer = 20001;

// Fields whose values are card data, the holder or the receipt (which
// prints the holder's name): never written to a log.
const QList<int> kSensiveis = {121, 122, 136, 512, 513, 514, 1002, 1003, 1190};

// Both the single character "@" and the two characters "/n" become a line break: "A@B/nC" is shown
// on three lines.
QString converterQuebras(QString s)
{
    return s.replace(QLatin1Char('@'), QStringLiteral("\r\n")).replace(QStringLiteral("/n"), QStringLiteral("\r\n"));
}

// 1234.5 -> "1.234,50"
QString valorBR(double v)
{
    // The absolute value is formatted so that a minus sign is not counted as a digit when
    // grouping; for -123 it would otherwise give "-.123". The sign is put back at the end.
    const QString t = QString::number(std::fabs(v), 'f', 2);
    QString inteira = t.left(t.size() - 3);
    // Goes from right to left, so an inserted point does not shift the positions still to come:
    // "1234567" gets one at 4 and then at 1, giving "1.234.567". With three digits p starts at 0
    // and nothing is inserted.
    for (qsizetype p = inteira.size() - 3; p > 0; p -= 3)
        inteira.insert(p, QLatin1Char('.'));
    return (v < 0 ? QStringLiteral("-") : QString()) + inteira + QLatin1Char(',') + t.right(2);
}

// Gives exactly largura ASCII digits, since the cheque line in CHQ is read by position. "12-3" at
// width 4 becomes "0123", "12345" keeps its left part "1234", and an empty text becomes "0000".
QString formatarCampoCheque(const QString& s, int largura)
{
    QString d;
    for (QChar c : s)
        if (c.isDigit() && c.unicode() < 128)
            d += c;
    return d.size() > largura ? d.left(largura) : d.rightJustified(largura, QLatin1Char('0'));
}

QString simNao(bool b) { return b ? QStringLiteral("SIM") : QStringLiteral("NAO"); }

} // namespace

TKvTEFDCliSiTef::TKvTEFDCliSiTef(TKvTEFD* owner) : TKvTEFDClass(owner)
{
    Name = QStringLiteral("CliSiTef");
    tipo_ = TKvTEFDTipo::gpCliSiTef;
    // ConduzirDialogo casts Resp() to this type with static_cast and no check, so a response of
    // another type must not be installed in its place. It is also set before the next line, which
    // marks the new object.
    setResp(std::make_unique<TKvTEFDRespCliSiTef>());
    Resp().TipoGP = tipo_;
}

// With no number set, the time of day stands in, so two calls can give different results.
// IniciarFuncao therefore reads it once and uses that copy for the request, the library and the
// response.
QString TKvTEFDCliSiTef::DocumentoFiscal() const
{
    if (documentoFiscal_.isEmpty())
        return kv::clock().now().toString(QStringLiteral("HHmmss"));
    return documentoFiscal_;
}

QDateTime TKvTEFDCliSiTef::DataHoraFiscal() const
{
    return dataHoraFiscal_.isValid() ? dataHoraFiscal_ : kv::clock().now();
}

// Text for the library is encoded here and decoded in deOito, both by UsaUTF8. The two must stay
// mirrored, or accented letters in messages and answers break.
QByteArray TKvTEFDCliSiTef::oito(const QString& s) const
{
    return UsaUTF8 ? s.toUtf8() : kv::fromUnicode(s, "CP1252");
}

QString TKvTEFDCliSiTef::deOito(const QByteArray& b) const
{
    return UsaUTF8 ? QString::fromUtf8(b) : kv::toUnicode(b, "CP1252");
}

// Asked in two places: Inicializar adds the VersaoAutomacaoCielo parameter by it, and
// IniciarFuncao adds {TipoTratamento=4} to payments. All three conditions must hold at the moment
// of each call.
bool TKvTEFDCliSiTef::TratamentoDescontoAtivo() const
{
    return !fpTEFD->Identificacao.SoftwareHouse.isEmpty() && fpTEFD->OnComandaECFSubtotaliza
           && !fpTEFD->AutoEfetuarPagamento();
}

// ---- start and stop -----------------------------------------------------------

void TKvTEFDCliSiTef::Inicializar()
{
    if (Inicializado())
        return;
    // ConduzirDialogo calls both handlers without testing them, and calling an empty std::function
    // throws. Refusing here keeps that from happening in the middle of a transaction.
    if (!OnExibeMenu)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnExibeMenu\" não programado"));
    if (!OnObtemCampo)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnObtemCampo\" não programado"));
    api_.setInicializada(true);

    // Finds a parameter by the text before its first "=", ignoring case and outer spaces, so "
    // portapinpad =3" matches PortaPinPad. Gives -1 when there is none.
    auto indice = [this](const QString& nome) {
        for (int i = 0; i < ParametrosAdicionais.size(); ++i)
            if (ParametrosAdicionais[i].section(QLatin1Char('='), 0, 0).trimmed().compare(nome, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    if (PortaPinPad > 0) {
        const QString linha = QStringLiteral("PortaPinPad=") + QString::number(PortaPinPad);
        const int i = indice(QStringLiteral("PortaPinPad"));
        // An existing entry is replaced, so starting again after DesInicializar does not pile up
        // PortaPinPad lines. A port of zero or less leaves the list as configured.
        if (i >= 0)
            ParametrosAdicionais[i] = linha;
        else
            ParametrosAdicionais << linha;
    }
    const int cielo = indice(QStringLiteral("VersaoAutomacaoCielo"));
    // A configured value wins over the derived one. The name is padded or cut to exactly 8
    // characters before "10" is added, so "Loja" gives "Loja", four spaces and "10".
    if ((cielo < 0 || ParametrosAdicionais[cielo].section(QLatin1Char('='), 1).isEmpty()) && TratamentoDescontoAtivo())
        ParametrosAdicionais << QStringLiteral("VersaoAutomacaoCielo=")
                                    + fpTEFD->Identificacao.SoftwareHouse.leftJustified(8, QLatin1Char(' '), true)
                                    + QStringLiteral("10");

    // The entries form one bracketed group: "A=1" and "B=2" give "[A=1;B=2]". An empty list gives
    // no brackets at all.
    QString params = ParametrosAdicionais.join(QLatin1Char(';')).trimmed();
    if (!params.isEmpty())
        params = QLatin1Char('[') + params + QLatin1Char(']');
    // The second group needs both CNPJs. Its leading ";" is left out when there is no first group,
    // so the text does not begin with a separator.
    if (!CNPJEstabelecimento.isEmpty() && !CNPJSoftwareHouse.isEmpty())
        params += (params.isEmpty() ? QString() : QStringLiteral(";")) + QStringLiteral("[ParmsClient=1=")
                  + CNPJEstabelecimento + QStringLiteral(";2=") + CNPJSoftwareHouse + QLatin1Char(']');

    GravaLog(QStringLiteral("*** ConfiguraIntSiTefInterativoEx. EnderecoIP: ") + EnderecoIP + QStringLiteral(" CodigoLoja: ")
             + CodigoLoja + QStringLiteral(" NumeroTerminal: ") + NumeroTerminal + QStringLiteral(" Resultado: 0")
             + QStringLiteral(" ParametrosAdicionais: ") + params);
    const int sts = api_.ConfiguraIntSiTefInterativo(oito(EnderecoIP), oito(CodigoLoja), oito(NumeroTerminal), 0,
                                                     oito(params));
    // The translated text decides, not the number: the start goes on when the translation is
    // empty.
    const QString erro = TKvTEFCliSiTefAPI::TraduzirErroInicializacao(sts);
    if (!erro.isEmpty())
        throw EKvTEFDErro(erro);

    GravaLog(Name + QStringLiteral(" Inicializado CliSiTEF"));
    VerificarTransacoesPendentesClass(true);
    // Comes last, so an exception from the configuration or from the check of pending transactions
    // skips it, and a later call can go through the whole start again.
    MarcarInicializado(true);
}

void TKvTEFDCliSiTef::DesInicializar()
{
    api_.setInicializada(false);
    TKvTEFDClass::DesInicializar();
}

void TKvTEFDCliSiTef::AtivarGP()
{
    throw EKvTEFDErro(QStringLiteral("CliSiTef não pode ser ativado localmente"));
}

// The flag goes up in IniciarFuncao and ConduzirDialogo and comes down in FinalizarTransacao, so
// this check passes between the start of a request and its end.
void TKvTEFDCliSiTef::VerificarRequisicaoIniciada()
{
    if (!fIniciouRequisicao)
        throw EKvTEFDErro(QStringLiteral("Nenhuma Requisição Iniciada"));
}

// ---- one function ---------------------------------------------------------------

int TKvTEFDCliSiTef::IniciarFuncao(int funcao, const QString& header, const QString& restricoes,
                                   const QString& documento, double valor)
{
    if (!api_.Inicializada())
        throw EKvTEFDErro(QStringLiteral("CliSiTEF não inicializado"));
    const QString doc = documento.isEmpty() ? DocumentoFiscal() : documento;
    Req().Clear();
    Req().setHeader(header);
    Req().setDocumentoVinculado(doc);
    Req().setValorTotal(valor);
    if (AguardandoResposta())
        throw EKvTEFDErro(QStringLiteral("Requisição anterior não concluida"));
    QString restr = restricoes;
    // Added to payments only, and not a second time when the caller already wrote it: "[10]"
    // becomes "[10]{TipoTratamento=4}".
    if (!restr.contains(QLatin1String("{TipoTratamento=4}")) && EhPagamento(header) && TratamentoDescontoAtivo())
        restr += QStringLiteral("{TipoTratamento=4}");

    fIniciouRequisicao = true;
    const QDateTime dh = DataHoraFiscal();
    const QString data = dh.toString(QStringLiteral("yyyyMMdd"));
    const QString hora = dh.toString(QStringLiteral("HHmmss"));
    const QString valorTxt = valorBR(valor);
    // FinalizarTransacao skips documents found in this list. Emptying it lets a new transaction
    // reuse a document number and still be finalized.
    fDocumentosProcessados.clear();
    GravaLog(QStringLiteral("*** IniciaFuncaoSiTefInterativo. Modalidade: ") + QString::number(funcao)
             + QStringLiteral(" Valor: ") + valorTxt + QStringLiteral(" Documento: ") + doc + QStringLiteral(" Data: ")
             + data + QStringLiteral(" Hora: ") + hora + QStringLiteral(" Operador: ") + Operador
             + QStringLiteral(" Restricoes: ") + restr);
    const int sts = api_.IniciaFuncaoSiTefInterativo(funcao, oito(valorTxt), oito(doc), data.toLatin1(),
                                                     hora.toLatin1(), oito(Operador), oito(restr));

    TKvTEFDResp& r = Resp();
    // Done whatever sts is, so data of the previous transaction does not remain after a failed
    // start. TipoGP is set again after this Clear.
    r.Clear();
    r.Conteudo.GravaInformacao(899, 100, header);
    r.Conteudo.GravaInformacao(899, 101, QString::number(ProximoIDSeq()));
    // Read back by the clean-up in ConduzirDialogo, which needs this number to undo an interrupted
    // transaction.
    r.Conteudo.GravaInformacao(899, 102, doc);
    // Rounded, not truncated: 0.29 * 100 is slightly below 29 in a double and would otherwise be
    // stored as 28.
    r.Conteudo.GravaInformacao(899, 103, QString::number(std::llround(valor * 100)));
    r.TipoGP = tipo_;
    return sts;
}

// Each round calls the library, acts on the command it returns and writes the answer into the same
// buffer for the next call. The value in continua goes with that answer: 0 goes on, 1 returns to
// the previous menu, -1 stops. Returns the first status other than 10000; an exception from a
// handler is passed on after the clean-up.
int TKvTEFDCliSiTef::ConduzirDialogo()
{
    short comando = 0, minimo = 0, maximo = 0;
    int tipoCampo = 0, continua = 0;
    // These live outside the loop because the library sends them in separate rounds: the title
    // from command 4 is used when command 21 later opens the menu.
    QString textoOperador, textoCliente, titulo, resposta;
    fIniciouRequisicao = true;
    // Both describe this dialogue but are read after it, by FinalizarTransacao, so they must be
    // reset here and not at the end.
    fCancelamento = fReimpressao = false;
    bool interromper = false, consulta = false, interrupcao = false;
    bool respostaDigitada = false; // the last answer was typed by the operator
    fArqBackUp.clear();
    setAguardandoResposta(true);
    fpTEFD->BloquearMouseTeclado(true);
    QByteArray buffer(kTamanhoBuffer, '\0');
    int sts = kContinuar;
    auto* resp = static_cast<TKvTEFDRespCliSiTef*>(&Resp());

    auto aguarda = [this](const QString& codigo, bool& interrompe) {
        interrompe = false;
        if (fpTEFD->OnAguardaResp)
            fpTEFD->OnAguardaResp(codigo, 0, interrompe);
    };
    // Input is unlocked just while the handler runs. The handler receives resposta already filled
    // with the preset answer, if there is one, and the limits of the current round through the
    // captured references. Marking the answer as typed hides it in the next log line.
    auto campo = [&](TKvTEFDCliSiTefOperacaoCampo op, const QString& mensagem, bool& digitado, bool& voltar) {
        fpTEFD->BloquearMouseTeclado(false);
        OnObtemCampo(mensagem, minimo, maximo, tipoCampo, op, resposta, digitado, voltar);
        fpTEFD->BloquearMouseTeclado(true);
        respostaDigitada = true;
    };

    // Shared by the normal and the failing exit. The undo for an interrupted wait comes while
    // Resp() still holds the document number, and the waiting flag is lowered last.
    auto encerrar = [&] {
        if (!fArqBackUp.isEmpty() && QFile::exists(fArqBackUp))
            QFile::remove(fArqBackUp);
        if (interrupcao)
            FinalizarTransacao(false, Resp().Conteudo.LeInformacao(899, 102).AsString());
        fpTEFD->BloquearMouseTeclado(false);
        if (LogDebug)
            GravaLog(ConteudoParaLog(Resp().Conteudo, kSensiveis));
        Resp().ConteudoToProperty();
        ultimoSTS_ = sts;
        setAguardandoResposta(false);
    };

    try {
        do {
            // Typed answers (card data, security code, dates) never reach the log.
            GravaLog(QStringLiteral("ContinuaFuncaoSiTefInterativo, Chamando: Continua = ") + QString::number(continua)
                     + QStringLiteral(" Buffer = ")
                     + (respostaDigitada && !resposta.isEmpty() ? QStringLiteral("***") : resposta));
            sts = api_.ContinuaFuncaoSiTefInterativo(comando, tipoCampo, minimo, maximo, buffer.data(), kTamanhoBuffer,
                                                     continua);
            // A stop or a return to the menu belongs to one round, so the value just sent must not
            // carry over.
            continua = 0;
            // Forces a terminator even when the library filled the whole buffer; without it strlen
            // could read past the end.
            buffer[kTamanhoBuffer - 1] = '\0';
            QByteArray bruto(buffer.constData(), qsizetype(std::strlen(buffer.constData())));
            // A message made of blanks becomes empty here, which lets commands 20 and 22 fall back
            // to their default texts.
            while (bruto.endsWith(' '))
                bruto.chop(1);
            const QString mensagem = deOito(bruto);
            resposta.clear();
            respostaDigitada = false;
            // Starts true because many commands ask nothing; from false, a plain message would
            // count as a cancelled input and stop the dialogue.
            bool voltarMenu = false, digitado = true;
            GravaLog(QStringLiteral("ContinuaFuncaoSiTefInterativo, Retornos: STS = ") + QString::number(sts)
                     + QStringLiteral(" ProximoComando = ") + QString::number(comando) + QStringLiteral(" TipoCampo = ")
                     + QString::number(tipoCampo) + QStringLiteral(" Buffer = ") + mensagem
                     + QStringLiteral(" Tam.Min = ") + QString::number(minimo) + QStringLiteral(" Tam.Max = ")
                     + QString::number(maximo));

            if (sts != kContinuar) {
                GravaLog(QStringLiteral("*** ContinuaFuncaoSiTefInterativo, Finalizando: STS = ") + QString::number(sts));
            } else {
                // Takes the answers preset by CHQ and CNC under their field numbers. Zero and
                // negative types are left out, since -1 would turn into key 65535 in the quint16.
                if (tipoCampo > 0)
                    resposta = respostas_.ValueInfo(quint16(tipoCampo));
                switch (comando) {
                case 0:
                    // The field is stored before the switch so that the backup copy made for some
                    // types already contains it.
                    resp->GravaInformacao(tipoCampo, oito(mensagem));
                    switch (tipoCampo) {
                    case 1: case 133: case 952: fArqBackUp = CopiarResposta(); break;
                    case 15: case 25: case 29: resp->GravaInformacao(tipoCampo, "True"); break;
                    // A reprint has nothing to close: with this flag FinalizarTransacao returns
                    // before it calls the library.
                    case 56: case 57: case 58: fReimpressao = true; break;
                    case 107: consulta = true; break;
                    // Makes FinalizarTransacao send a confirmation to the library even when it was
                    // asked to undo.
                    case 110: fCancelamento = true; break;
                    default: break;
                    }
                    break;
                case 1:
                    textoOperador = converterQuebras(mensagem);
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgOperador, textoOperador, tipoCampo == 5005);
                    break;
                case 2:
                    textoCliente = converterQuebras(mensagem);
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgCliente, textoCliente, tipoCampo == 5005);
                    break;
                case 3:
                    textoOperador = textoCliente = converterQuebras(mensagem);
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgOperador, textoOperador, tipoCampo == 5005);
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgCliente, textoCliente, tipoCampo == 5005);
                    // After field 107 has arrived, the dialogue waits on plain messages too, so
                    // the operator gets a chance to leave. Setting interrupcao as well makes the
                    // clean-up undo the transaction.
                    if (consulta) {
                        aguarda(QStringLiteral("52"), interromper);
                        if (interromper) {
                            continua = -1;
                            interrupcao = true;
                        }
                    }
                    break;
                case 4: titulo = mensagem; break;
                case 11:
                    textoOperador.clear();
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
                    break;
                case 12:
                    textoCliente.clear();
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
                    break;
                case 13:
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
                    break;
                case 14: titulo.clear(); break;
                case 20: {
                    const int mr = fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo,
                                                      mensagem.isEmpty() ? QStringLiteral("CONFIRMA ?") : mensagem);
                    // The answer is inverted from the usual sense: yes sends "0", and any other
                    // result sends "1". It also replaces a preset answer.
                    resposta = mr == mrYes ? QStringLiteral("0") : QStringLiteral("1");
                    // A stop request in interromper lasts over the rounds and would send -1 again.
                    // Answering no to this question drops it, so the dialogue goes on.
                    if (tipoCampo == 5013 && resposta == QLatin1String("1"))
                        interromper = false;
                    break;
                }
                case 21: {
                    // For "1:Credito;2:Debito;" the empty last part is skipped, and choosing index
                    // 1 answers "2", the text before the colon. The index starts at -1, so a
                    // handler that selects nothing counts as a cancelled input.
                    const QStringList opcoes = mensagem.split(QLatin1Char(';'), Qt::SkipEmptyParts);
                    int item = -1;
                    fpTEFD->BloquearMouseTeclado(false);
                    OnExibeMenu(titulo, opcoes, item, voltarMenu);
                    fpTEFD->BloquearMouseTeclado(true);
                    if (!voltarMenu) {
                        if (item >= 0 && item < opcoes.size())
                            resposta = opcoes[item].section(QLatin1Char(':'), 0, 0);
                        else
                            digitado = false;
                    }
                    break;
                }
                case 22:
                    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                                       mensagem.isEmpty() ? QStringLiteral("PRESSIONE <ENTER>") : mensagem);
                    break;
                case 23:
                    // Leaving this wait sends -1 but does not set interrupcao, so unlike command
                    // 52 the clean-up makes no undo call.
                    aguarda(QStringLiteral("23"), interromper);
                    if (interromper)
                        continua = -1;
                    break;
                case 30:
                    campo(TKvTEFDCliSiTefOperacaoCampo::tcString, mensagem, digitado, voltarMenu);
                    // Among the input commands this one alone also keeps the answer in the
                    // response, under the field that was asked.
                    resp->GravaInformacao(tipoCampo, oito(resposta));
                    break;
                case 31: campo(TKvTEFDCliSiTefOperacaoCampo::tcCMC7, mensagem, digitado, voltarMenu); break;
                case 34: {
                    campo(TKvTEFDCliSiTefOperacaoCampo::tcDouble, mensagem, digitado, voltarMenu);
                    QString t = resposta.trimmed();
                    // The last comma or point counts as the decimal separator and earlier ones as
                    // grouping: "1.234,5" becomes "1234.5" and is sent as "1.234,50". Text that is
                    // not a number is sent as "0,00".
                    const qsizetype p = std::max(t.lastIndexOf(QLatin1Char(',')), t.lastIndexOf(QLatin1Char('.')));
                    if (p >= 0) {
                        QString inteira = t.left(p);
                        inteira.remove(QLatin1Char('.')).remove(QLatin1Char(','));
                        t = inteira + QLatin1Char('.') + t.mid(p + 1);
                    }
                    bool ok = false;
                    double v = t.toDouble(&ok);
                    resposta = valorBR(ok ? v : 0);
                    break;
                }
                case 35: campo(TKvTEFDCliSiTefOperacaoCampo::tcBarCode, mensagem, digitado, voltarMenu); break;
                case 41: campo(TKvTEFDCliSiTefOperacaoCampo::tcStringMask, mensagem, digitado, voltarMenu); break;
                case 50: fpTEFD->DoExibeQRCode(converterQuebras(mensagem)); break;
                case 51: fpTEFD->DoExibeQRCode({}); break;
                case 52:
                    aguarda(QStringLiteral("52"), interromper);
                    // Same treatment as the wait in command 3: the library is told to stop, and
                    // the clean-up then undoes the transaction.
                    if (interromper) {
                        continua = -1;
                        interrupcao = true;
                    }
                    break;
                default: break;
                }
            }

            // Returning to the menu wins over cancelling, so a handler that reports both sends 1.
            // When neither applies, the value set inside the switch stands.
            if (voltarMenu)
                continua = 1;
            else if (!digitado || interromper)
                continua = -1;
            // The operator left the question, so messages that belonged to it are taken off both
            // displays.
            if ((voltarMenu && sts == kContinuar) || !digitado) {
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
            }
            // Wipes the library's own text first, since a shorter answer would leave its tail
            // behind. The cut on the next line leaves at least one zero byte as terminator.
            buffer.fill('\0');
            const QByteArray r = oito(resposta).left(kTamanhoBuffer - 1);
            std::memcpy(buffer.data(), r.constData(), std::size_t(r.size()));
        } while (sts == kContinuar);
    } catch (...) {
        // The first error is the one the operator must see.
        try {
            encerrar();
        } catch (const std::exception& e) {
            GravaLog(QStringLiteral("Erro ao encerrar após falha: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            GravaLog(QStringLiteral("Erro ao encerrar após falha"));
        }
        throw;
    }
    // Outside the try block, so an error in the clean-up reaches the caller and does not run the
    // clean-up a second time.
    encerrar();
    return sts;
}

void TKvTEFDCliSiTef::ExibirErro(int sts)
{
    if (!ExibirErroRetorno)
        return;
    // A status without a translation is not shown; the caller still sees it as the return value.
    const QString t = TKvTEFCliSiTefAPI::TraduzirErroTransacao(sts);
    if (!t.isEmpty())
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, t);
}

int TKvTEFDCliSiTef::ExecutarFuncao(int funcao, const QString& header, const QString& restricoes,
                                    const QString& documento, double valor)
{
    int sts = IniciarFuncao(funcao, header, restricoes, documento, valor);
    // Any other start status is already final and is reported without a dialogue. Callers process
    // the response on 0 alone, so a refused or cancelled function leaves nothing to print or
    // register.
    if (sts == kContinuar)
        sts = ConduzirDialogo();
    if (sts != 0)
        ExibirErro(sts);
    return sts;
}

// ---- operations -------------------------------------------------------------------

void TKvTEFDCliSiTef::ATV()
{
    if (ExecutarFuncao(OperacaoATV, QStringLiteral("ATV"), {}, {}, 0) == 0)
        ProcessarResposta();
}

bool TKvTEFDCliSiTef::ADM()
{
    const int sts = ExecutarFuncao(OperacaoADM, QStringLiteral("ADM"), Restricoes, {}, 0);
    if (sts == 0)
        ProcessarResposta();
    return sts == 0;
}

bool TKvTEFDCliSiTef::CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado, int)
{
    // A zero value skips the payment check and goes straight to the library.
    if (valor != 0)
        VerificarTransacaoPagamento(valor);
    // A configured Restricoes replaces the default as a whole; the two are not merged.
    const QString restr = Restricoes.isEmpty() ? QStringLiteral("[10]") : Restricoes;
    const int sts = ExecutarFuncao(OperacaoCRT, QStringLiteral("CRT"), restr, documentoVinculado, valor);
    if (sts == 0)
        ProcessarRespostaPagamento(indiceFPG, valor);
    return sts == 0;
}

bool TKvTEFDCliSiTef::CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado,
                          const QString& cmc7, QChar tipoPessoa, const QString& documentoPessoa,
                          const QDateTime& dataCheque, const QString& banco, const QString& agencia,
                          const QString& agenciaDC, const QString& conta, const QString& contaDC,
                          const QString& cheque, const QString& chequeDC, const QString& compensacao)
{
    // Unlike CRT, the check also needs a linked document: a cheque without one is sent unchecked.
    if (!documentoVinculado.isEmpty() && valor != 0)
        VerificarTransacaoPagamento(valor);
    // From here on the data is stored as preset answers, not passed as arguments. ConduzirDialogo
    // offers each one when the library asks for that field, and FinalizarTransacao clears them
    // all.
    respostas_.setValueInfo(501, tipoPessoa == QLatin1Char('J') ? QStringLiteral("1") : QStringLiteral("0"));
    const QString doc = documentoPessoa.trimmed();
    if (!doc.isEmpty()) {
        QString d;
        for (QChar c : doc)
            if (c.isDigit() && c.unicode() < 128)
                d += c;
        respostas_.setValueInfo(502, d);
    }
    if (dataCheque.isValid())
        respostas_.setValueInfo(506, dataCheque.toString(QStringLiteral("ddMMyyyy")));
    // The CMC7 code wins over the separate parts and is marked "1:". Otherwise "0:" is followed by
    // 3+3+4+1+10+1+6+1 = 29 digits, with zeros for missing parts: bank "1" and branch "123" with
    // no compensation code begin "0:0000010123".
    if (!cmc7.isEmpty())
        respostas_.setValueInfo(517, QStringLiteral("1:") + cmc7);
    else
        respostas_.setValueInfo(517, QStringLiteral("0:") + formatarCampoCheque(compensacao, 3)
                                         + formatarCampoCheque(banco, 3) + formatarCampoCheque(agencia, 4)
                                         + formatarCampoCheque(agenciaDC, 1) + formatarCampoCheque(conta, 10)
                                         + formatarCampoCheque(contaDC, 1) + formatarCampoCheque(cheque, 6)
                                         + formatarCampoCheque(chequeDC, 1));
    const QString restr = Restricoes.isEmpty() ? QStringLiteral("[15;25]") : Restricoes;
    const int sts = ExecutarFuncao(OperacaoCHQ, QStringLiteral("CHQ"), restr, documentoVinculado, valor);
    if (sts == 0)
        ProcessarRespostaPagamento(indiceFPG, valor);
    return sts == 0;
}

bool TKvTEFDCliSiTef::CNC(const QString&, const QString& nsu, const QDateTime& dataHora, double valor, const QString&)
{
    // No thousands points here, unlike valorBR: 1234.5 gives "1234,50". The same text answers both
    // value fields.
    const QString v = QString::number(valor, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    respostas_.setValueInfo(146, v);
    respostas_.setValueInfo(147, v);
    respostas_.setValueInfo(515, dataHora.toString(QStringLiteral("ddMMyyyy")));
    respostas_.setValueInfo(516, nsu);
    const QString restr = Restricoes.isEmpty() ? QStringLiteral("[10]") : Restricoes;
    // No document is passed, so IniciarFuncao falls back to DocumentoFiscal().
    const int sts = ExecutarFuncao(OperacaoCNC, QStringLiteral("CNC"), restr, {}, valor);
    if (sts == 0)
        ProcessarResposta();
    return sts == 0;
}

bool TKvTEFDCliSiTef::PRE(double valor, const QString&, int)
{
    const int sts = ExecutarFuncao(OperacaoPRE, QStringLiteral("PRE"), Restricoes, {}, valor);
    if (sts == 0)
        ProcessarResposta();
    return sts == 0;
}

bool TKvTEFDCliSiTef::CDP(const QString& entidadeCliente, QString& resposta)
{
    // "F" gives 1, "J" gives 2, and anything else, an empty text included, gives 3.
    const int tipo = entidadeCliente == QLatin1String("F") ? 1 : entidadeCliente == QLatin1String("J") ? 2 : 3;
    resposta = ObtemDadoPinPadDiretoEx(tipo, PinPadChaveAcesso, PinPadIdentificador);
    return !resposta.isEmpty();
}

// The network and NSU are not used: the library finds the transaction by the document. The text in
// finalizacao goes along as the additional parameter, and NCN does the same with the opposite
// decision.
void TKvTEFDCliSiTef::CNF(const QString&, const QString&, const QString& finalizacao, const QString& documentoVinculado)
{
    FinalizarTransacao(true, documentoVinculado, finalizacao);
}

void TKvTEFDCliSiTef::NCN(const QString&, const QString&, const QString& finalizacao, double,
                          const QString& documentoVinculado)
{
    FinalizarTransacao(false, documentoVinculado, finalizacao);
}

void TKvTEFDCliSiTef::ExibirMensagemPinPad(const QString& msgPinPad)
{
    const int sts = DefineMensagemPermanentePinPad(msgPinPad);
    if (sts != 0) {
        const QString t = TKvTEFCliSiTefAPI::TraduzirErroTransacao(sts);
        if (!t.isEmpty())
            throw EKvTEFDErro(t);
    }
}

// Closes a transaction in the library and, unless it was confirmed, tells the operator the
// outcome. Preset answers and the request flag are cleared before the early return, so the next
// operation starts clean even when no library call is made.
void TKvTEFDCliSiTef::FinalizarTransacao(bool confirma, const QString& documentoVinculado, const QString& paramAdic)
{
    respostas_.clear();
    fIniciouRequisicao = false;
    // One library call per fiscal document.
    if (fReimpressao || fDocumentosProcessados.contains(documentoVinculado + QLatin1Char('|')))
        return;
    // Noted before the call, so a second request for the same document is skipped even if this one
    // ends in an exception. IniciarFuncao empties the list.
    fDocumentosProcessados += documentoVinculado + QLatin1Char('|');

    QDateTime dh;
    const QDateTime agora = kv::clock().now();
    const QDateTime comprovante = Resp().DataHoraTransacaoComprovante;
    // A fiscal date that was set comes first and is used up by this call. Next comes the receipt's
    // date, if later than midnight three days ago: on the 10th it must be after 00:00 on the 7th.
    // Otherwise the current time is used.
    if (dataHoraFiscal_.isValid()) {
        dh = dataHoraFiscal_;
        dataHoraFiscal_ = {};
    } else if (comprovante.isValid() && comprovante > QDateTime(agora.date().addDays(-3), QTime(0, 0))) {
        dh = comprovante;
    } else {
        dh = agora;
    }
    const QString data = dh.toString(QStringLiteral("yyyyMMdd"));
    const QString hora = dh.toString(QStringLiteral("HHmmss"));
    // Kept apart from confirma, which is tested again below: an undo after a cancellation is
    // confirmed to the library, yet the operator still gets a message.
    const bool confirmaBiblioteca = confirma || fCancelamento;
    GravaLog(QStringLiteral("*** FinalizaTransacaoSiTefInterativo. Confirma: ") + simNao(confirmaBiblioteca)
             + QStringLiteral(" Documento: ") + documentoVinculado + QStringLiteral(" Data: ") + data
             + QStringLiteral(" Hora: ") + hora);
    api_.FinalizaFuncaoSiTefInterativo(confirmaBiblioteca ? 1 : 0, oito(documentoVinculado), data.toLatin1(),
                                       hora.toLatin1(), oito(paramAdic));
    if (confirma)
        return;
    QString msg;
    if (fCancelamento) {
        msg = QStringLiteral("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n%1\r\n"
                             "(Para Cielo utilizar os 6 últimos dígitos.)")
                  .arg(Resp().NSU);
    } else {
        QChar e = QLatin1Char('O');
        try {
            e = fpTEFD->EstadoECF();
        } catch (const std::exception&) {
            // A printer whose state cannot be read is treated as "O", so the short message is
            // shown and the undo does not end in an exception.
            e = QLatin1Char('O');
        }
        msg = e == QLatin1Char('O') ? QStringLiteral("Transação não efetuada.")
                                    : QStringLiteral("Transação não efetuada.\r\nFavor reter o Cupom");
    }
    fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, msg);
}

// Keeps a single backup per dialogue: the previous copy must be gone before the base class makes
// the next one.
QString TKvTEFDCliSiTef::CopiarResposta()
{
    if (!fArqBackUp.isEmpty() && QFile::exists(fArqBackUp)) {
        QFile::remove(fArqBackUp);
        // QFile::remove reports failure through its result, not by an exception, so the file is
        // looked for again. On failure the name stays in fArqBackUp, and the clean-up of the
        // dialogue tries once more.
        if (QFile::exists(fArqBackUp))
            throw EKvTEFArquivo(QStringLiteral("Não foi possivel apagar o arquivo \"%1\" de backup!").arg(fArqBackUp));
    }
    fArqBackUp.clear();
    return TKvTEFDClass::CopiarResposta();
}

void TKvTEFDCliSiTef::ProcessarResposta()
{
    GravaLog(Name + QStringLiteral(" ProcessarResposta: ") + Req().Header());
    fpTEFD->setEstadoResp(TKvTEFDRespEstado::respProcessando);
    auto& p = fpTEFD->RespostasPendentes();
    // Without receipt lines there is nothing to print, and neither the report nor the handler
    // runs.
    if (Resp().QtdLinhasComprovante > 0) {
        // The list owns a copy, so clearing it below does not touch Resp(), which callers can
        // still read.
        auto copia = CriarResposta(tipo_);
        copia->Assign(Resp());
        p.Add(std::move(copia));
        try {
            ImprimirRelatorio();
            if (fpTEFD->OnDepoisConfirmarTransacoes)
                fpTEFD->OnDepoisConfirmarTransacoes(p);
        } catch (...) {
            // On failure the list is emptied before the error goes on, so this response is not
            // left as pending for a later operation.
            p.Clear();
            throw;
        }
    }
    p.Clear();
}

// Leaves the payment registered as pending instead of printing and clearing it as
// ProcessarResposta does. The text is the question for a failed print. The result is always true,
// and CRT and CHQ return the library status instead.
bool TKvTEFDCliSiTef::ProcessarRespostaPagamento(const QString& indiceFPG, double valor)
{
    RegistrarPagamentoPendente(indiceFPG, valor, QStringLiteral("Erro na impressão.\r\nDeseja tentar novamente ?"));
    return true;
}

// ---- direct library calls ---------------------------------------------------------

int TKvTEFDCliSiTef::DefineMensagemPermanentePinPad(const QString& mensagem)
{
    return api_.DefineMensagemPermanentePinPad(oito(mensagem));
}

int TKvTEFDCliSiTef::ObtemQuantidadeTransacoesPendentes(const QDate& data, const QString& cupomFiscal)
{
    return api_.ObtemQuantidadeTransacoesPendentes(data, oito(cupomFiscal));
}

int TKvTEFDCliSiTef::EnviaRecebeSiTefDireto(short redeDestino, short funcaoSiTef, short offsetCartao,
                                            const QByteArray& dadosTx, QByteArray& dadosRx, short& codigoResposta,
                                            short tempoEsperaRx, const QString& cupomFiscal, bool confirmar,
                                            const QString& operador)
{
    // The message carries the card at OffsetCartao: only its size is logged.
    GravaLog(QStringLiteral("EnviaRecebeSiTefDireto -> Rede:") + QString::number(redeDestino) + QStringLiteral(", Funcao:")
                 + QString::number(funcaoSiTef) + QStringLiteral(", OffSetCartao:") + QString::number(offsetCartao)
                 + QStringLiteral(", DadosTX:*** (") + QString::number(dadosTx.size()) + QStringLiteral(" bytes)")
                 + QStringLiteral(", TimeOut") + QString::number(tempoEsperaRx) + QStringLiteral(" Cupom:") + cupomFiscal
                 + QStringLiteral(", ") + (confirmar ? QStringLiteral("Confirmar") : QStringLiteral("NAO Confirmar")),
             true);
    // dadosTx goes through as raw bytes, while the receipt number and operator are encoded;
    // converting the message could shift the card away from offsetCartao.
    return api_.EnviaRecebeSiTefDireto(redeDestino, funcaoSiTef, offsetCartao, dadosTx, dadosRx, codigoResposta,
                                       tempoEsperaRx, oito(cupomFiscal), confirmar, oito(operador));
}

int TKvTEFDCliSiTef::ValidaCampoCodigoEmBarras(const QString& dados, short& tipo)
{
    GravaLog(QStringLiteral("ValidaCampoCodigoEmBarras -> Dados:") + dados, true);
    return api_.ValidaCampoCodigoEmBarras(oito(dados), tipo);
}

bool TKvTEFDCliSiTef::VerificaPresencaPinPad()
{
    GravaLog(QStringLiteral("VerificaPresencaPinPad"), true);
    return api_.VerificaPresencaPinPad();
}

// Writes no log line of its own, which keeps the access key out of the log at this point. CDP
// takes an empty result as failure.
QString TKvTEFDCliSiTef::ObtemDadoPinPadDiretoEx(int tipoDocumento, const QString& chaveAcesso,
                                                 const QString& identificador)
{
    return api_.ObtemDadoPinPadDiretoEx(tipoDocumento, oito(chaveAcesso), oito(identificador));
}

} // namespace kv::tef
