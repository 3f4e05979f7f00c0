/*
 * Drives the D-TEF client library, loaded at run time, to take payments and run administrative
 * operations, and turns its results into the numbered fields the shared TEF code reads.
 * ExecutarFuncaoDPOS calls the library, then reads the receipt file it leaves under arqResp_; for
 * a payment, MontarResposta joins that receipt with the library's log of the last transaction, and
 * ConteudoToProperty spreads the fields over the response's properties. Inicializar must come
 * first, since it binds the functions and checks the event handlers used later. Payments stay open
 * until FinalizarFuncaoDPOS confirms them, while most administrative operations are confirmed on
 * the spot.
 */
#include "tef/KvTEFDCliDTEF.h"

#include "tef/KvTEFCliSiTefComum.h"

#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace kv::tef {

const char* const NomeBibliotecaDPOS = "libDPOSDRV.so";

namespace {

// Binding order of the library's functions.
enum Entrada {
    // Each value indexes both kNomes and entradas_, so the two lists must keep the same order. A
    // new function also means raising the 24 in kNomes and in the loop of ligar.
    eIdentificacaoAutomacaoComercial, eTransacaoResgatePremio, eTransacaoRecargaCelular, eTransacaoCheque,
    eTransacaoCartaoCredito, eConfirmaCartaoCredito, eTransacaoCartaoDebito, eConfirmaCartaoDebito,
    eTransacaoCartaoVoucher, eTransacaoQRCode, eConfirmaCartaoVoucher, eTransacaoCartaoFrota, eConfirmaCartaoFrota,
    eTransacaoCancelamentoPagamento, eTransacaoPreAutorizacaoCartaoCredito, eTransacaoConsultaParcelas,
    eTransacaoResumoVendas, eTransacaoReimpressaoCupom, eConfirmaCartao, eFinalizaTransacao, eObtemLogUltimaTransacao,
    eInicializaDPOS, eFinalizaDPOS, eTransacaoCancelamentoPagamentoCompleta
};
const char* const kNomes[24] = {
    "IdentificacaoAutomacaoComercial", "TransacaoResgatePremio", "TransacaoRecargaCelular", "TransacaoCheque",
    "TransacaoCartaoCredito", "ConfirmaCartaoCredito", "TransacaoCartaoDebito", "ConfirmaCartaoDebito",
    "TransacaoCartaoVoucher", "TransacaoQRCode", "ConfirmaCartaoVoucher", "TransacaoCartaoFrota", "ConfirmaCartaoFrota",
    "TransacaoCancelamentoPagamento", "TransacaoPreAutorizacaoCartaoCredito", "TransacaoConsultaParcelas",
    "TransacaoResumoVendas", "TransacaoReimpressaoCupom", "ConfirmaCartao", "FinalizaTransacao",
    "ObtemLogUltimaTransacao", "InicializaDPOS", "FinalizaDPOS", "TransacaoCancelamentoPagamentoCompleta"};

using FSemArgs = int (*)();
using FTexto = int (*)(const char*);
using FTexto2 = int (*)(const char*, const char*);
using FTexto3 = int (*)(const char*, const char*, const char*);
using FTexto4 = int (*)(const char*, const char*, const char*, const char*);
using FCheque = int (*)(const char*, const char*, const char*, const char*, const char*, const char*, const char*);
using FArea = int (*)(char*);
using FRecarga = int (*)(const char16_t*, const char16_t*, const char*);
using FCancelaCompleta = int (*)(char*, char*, char*, const char*, const char*);
using FLog = int (*)(char*);

const QString kImpressoraNaoResponde = QStringLiteral("Impressora não responde\r\nDeseja imprimir novamente ?");

// Positions count from 1 and include both ends: 11 to 13 becomes mid(10, 3), three characters. A
// text that is too short gives a shorter or empty result, not an error.
QString posicoes(const QString& s, int de, int ate) { return s.mid(de - 1, ate - de + 1); }

// Reads a buffer filled by the library: the text ends at the first NUL, or at the buffer's end
// when there is none. Trailing spaces go but leading ones stay, because posicoes counts from the
// start and a trim on the left would shift every field.
QString textoDe(const QByteArray& area)
{
    const int fim = area.indexOf('\0');
    QByteArray b = fim >= 0 ? area.left(fim) : area;
    while (b.endsWith(' '))
        b.chop(1);
    return kv::toUnicode(b, "CP1252");
}

// A field of the log read as a number; blanks read as 0. A field that holds
// something else means the log is not what the library should have written.
double numeroDoLog(const QString& log, const char* nome, int de, int ate)
{
    const QString v = posicoes(log, de, ate).trimmed();
    if (v.isEmpty())
        return 0;
    bool ok = false;
    // Comma and point both serve as the decimal mark, so "12,50" gives 12.5. A thousands separator
    // is not accepted: "1.234,50" becomes "1.234.50", fails to convert and throws.
    const double d = QString(v).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        throw EKvTEFDErro(QStringLiteral("Log da última transação D-TEF inválido: %1, posições %2 a %3 (\"%4\") "
                                         "não é um número")
                              .arg(QLatin1String(nome))
                              .arg(de)
                              .arg(ate)
                              .arg(v));
    return d;
}

QString numeroTexto(double d)
{
    return QString::number(d, 'f', std::floor(d) == d ? 0 : 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

// ---- TKvTEFDRespCliDTEF --------------------------------------------------------

void TKvTEFDRespCliDTEF::GravaInformacao(int id, const QByteArray& informacao)
{
    Conteudo.GravaInformacao(id, 0, CodificarValorBiblioteca(informacao));
}

// Rebuilds the properties from the stored fields, both for a fresh response and for one read back
// from disk. ValorTotal restarts at zero because field 135 subtracts from it; without the reset a
// second call would deduct the discount twice.
void TKvTEFDRespCliDTEF::ConteudoToProperty()
{
    ValorTotal = 0;
    ImagemComprovante1aVia.clear();
    ImagemComprovante2aVia.clear();
    for (int k = 0; k < Conteudo.Count(); ++k) {
        TKvTEFLinha& l = Conteudo.Linha(k);
        TKvInformacao& i = l.Informacao();
        switch (l.Identificacao()) {
        // MontarResposta writes these two for a recharge from the same log positions that feed
        // field 105. They are skipped here so that they do not fall through to the common decoder.
        case 123: case 124: break;
        case 125: NumeroRecargaCelular = TextoBiblioteca(i); break;
        case 126: {
            // Checked when the response was built; a copy read back later
            // that holds no number gives 0.
            bool ok = false;
            const double v = TextoBiblioteca(i).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            ValorRecargaCelular = ok ? v : 0;
            break;
        }
        case 127: CodigoOperadoraCelular = TextoBiblioteca(i); break;
        case 128: NomeOperadoraCelular = TextoBiblioteca(i); break;
        case 132: CodigoBandeiraPadrao = TextoBiblioteca(i); break;
        case 135:
            Desconto = i.AsFloat();
            ValorTotal -= Desconto;
            break;
        case 140: NFCeSAT.CNPJCredenciadora = TextoBiblioteca(i); break;
        case 158: CodigoRedeAutorizada = TextoBiblioteca(i); break;
        case 505: QtdParcelas = i.AsString().trimmed().toInt(); break;
        case 506: DataPreDatado = QDateTime(i.AsDate(), QTime(0, 0)); break;
        default:
            // The shared decoder gets the first try at fields without a case here; what it does
            // not recognise goes to ProcessarTipoInterno.
            if (!DecodificarCampoComum(*this, l))
                ProcessarTipoInterno(l);
            break;
        }
    }
    Parcelas.clear();
    // QtdParcelas comes from stored text, so the loop is also bounded by the number of lines: a
    // count of 9999 in a response of 20 lines makes 20 passes at most. Instalments are numbered
    // from 1.
    for (int n = 1; n <= QtdParcelas && n <= Conteudo.Count(); ++n) {
        TKvTEFRespParcela p;
        p.Vencimento = QDateTime(LeInformacao(141, n).AsDate(), QTime(0, 0));
        p.Valor = LeInformacao(142, n).AsFloat();
        Parcelas.push_back(p);
    }
}

// ---- TKvTEFDCliDTEF --------------------------------------------------------------

TKvTEFDCliDTEF::TKvTEFDCliDTEF(TKvTEFD* owner) : TKvTEFDClass(owner)
{
    Name = QStringLiteral("CliDTEF");
    tipo_ = TKvTEFDTipo::gpCliDTEF;
    // The response must be of this class's own type, since its ConteudoToProperty knows the D-TEF
    // fields.
    setResp(std::make_unique<TKvTEFDRespCliDTEF>());
    Resp().TipoGP = tipo_;
}

TKvTEFDCliDTEF::~TKvTEFDCliDTEF()
{
    // The pointers in entradas_ point into this library, so none of them may be called after this.
    if (biblioteca_)
        ::dlclose(biblioteca_);
}

void TKvTEFDCliDTEF::setArqResp(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty()) {
        arqResp_.clear();
        return;
    }
    // The value is later joined directly to a file name, so a separator at its end matters. If the
    // path conversion drops one that the caller gave, it is put back; one the caller left out is
    // not added.
    QString m = kv::mapWindowsPath(t);
    if ((t.endsWith(QLatin1Char('\\')) || t.endsWith(QLatin1Char('/'))) && !m.endsWith(QLatin1Char('/')))
        m += QLatin1Char('/');
    arqResp_ = m;
}

// Loads the library and binds every function, throwing at the first one missing. The handle and
// the pointers already found are kept, so a later call resumes where a failed one stopped and
// costs little once all are bound.
void TKvTEFDCliDTEF::ligar()
{
    auto falta = [](int i) {
        return EKvTEFDErro(QStringLiteral("Erro ao carregar a função:") + QLatin1String(kNomes[i]) + QStringLiteral(" de: ")
                           + QLatin1String(NomeBibliotecaDPOS));
    };
    if (!biblioteca_) {
        // Only a configured absolute path, never the system search.
        const QString pasta = PathDLL.trimmed();
        QString arq = pasta.isEmpty() ? QString() : kv::mapWindowsPath(pasta);
        if (!arq.isEmpty() && !arq.endsWith(QLatin1Char('/')))
            arq += QLatin1Char('/');
        arq += QLatin1String(NomeBibliotecaDPOS);
        // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a payment, and
        // RTLD_LOCAL keeps the library's symbols from serving other libraries. A failed load is
        // reported with the name of the first function; the path tried is in the log.
        if (pasta.isEmpty() || !QFileInfo(arq).isAbsolute()
            || !(biblioteca_ = ::dlopen(QFile::encodeName(arq).constData(), RTLD_NOW | RTLD_LOCAL))) {
            GravaLog(Name + QStringLiteral(" biblioteca não carregada: ") + arq);
            throw falta(0);
        }
    }
    for (int i = 0; i < 24; ++i) {
        if (!entradas_[i])
            entradas_[i] = ::dlsym(biblioteca_, kNomes[i]);
        if (!entradas_[i])
            throw falta(i);
    }
}

void TKvTEFDCliDTEF::Inicializar()
{
    if (Inicializado())
        return;
    // Both handlers are called later without a test, in ExecutarFuncaoDPOS and
    // FinalizarFuncaoDPOS, so their absence has to stop the start-up here.
    if (!OnExibeMenu)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnExibeMenu\" não programado"));
    if (!OnObtemInformacao)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnObtemInformacao\" não programado"));
    ligar();
    reinterpret_cast<FSemArgs>(entrada(eInicializaDPOS))();
    // The converted texts are held in variables because the library receives bare pointers into
    // them, which must stay valid during the call.
    const QByteArray nome = kv::fromUnicode(fpTEFD->Identificacao.NomeAplicacao, "CP1252");
    const QByteArray versao = kv::fromUnicode(fpTEFD->Identificacao.VersaoAplicacao, "CP1252");
    reinterpret_cast<FTexto3>(entrada(eIdentificacaoAutomacaoComercial))(nome.constData(), versao.constData(), "11");
    // Set before the pending transactions are checked, so that whatever runs from that check
    // already finds the class initialised.
    MarcarInicializado(true);
    GravaLog(Name + QStringLiteral(" Inicializado CliDTEF"));
    VerificarTransacoesPendentesClass(true);
}

void TKvTEFDCliDTEF::DesInicializar()
{
    // With the library never bound there is nothing to shut down, so the call is skipped. The
    // handle and pointers stay, and a later Inicializar reuses them.
    if (entradas_[eFinalizaDPOS])
        reinterpret_cast<FSemArgs>(entrada(eFinalizaDPOS))();
    MarcarInicializado(false);
    GravaLog(Name + QStringLiteral(" DesInicializado"));
}

void TKvTEFDCliDTEF::AtivarGP()
{
    throw EKvTEFDErro(QStringLiteral("CliDTEF não pode ser ativado localmente"));
}

// Ends the current transaction in the library. Returns -1 when the function is not bound, which
// callers can tell from the 0 they take as success.
int TKvTEFDCliDTEF::finalizaTransacao()
{
    if (!entradas_[eFinalizaTransacao])
        return -1;
    return reinterpret_cast<FSemArgs>(entrada(eFinalizaTransacao))();
}

// The index must name a function that takes a single text, because the pointer is cast to that
// signature without a check. As in finalizaTransacao, -1 means not bound.
int TKvTEFDCliDTEF::confirma(int indice, const QString& t)
{
    if (!entradas_[indice])
        return -1;
    const QByteArray b = kv::fromUnicode(t, "CP1252");
    return reinterpret_cast<FTexto>(entrada(indice))(b.constData());
}

QStringList TKvTEFDCliDTEF::lerArquivo(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKvTEFArquivo(QStringLiteral("Arquivo: %1 não encontrado").arg(arquivo));
    return LinhasComprovante(kv::toUnicode(f.readAll(), "CP1252"));
}

// Runs one operation from start to receipt. CRT and ADM pass 0 as funcao and the real code is
// chosen here; CHQ passes its own. Returns 0 on success and -1 when the operator leaves the menu;
// a non-zero library status throws.
int TKvTEFDCliDTEF::ExecutarFuncaoDPOS(int funcao, const QString& header, const QString& documento, double valor)
{
    if (AguardandoResposta())
        throw EKvTEFDErro(QStringLiteral("Requisição anterior não concluida"));
    VerificaInicializado();
    if (header == QLatin1String("CRT")) {
        // Starts at -1 so that a handler that sets nothing ends in the error below. The answer is
        // used directly as the operation code, for example 1 for credit or 2 for debit.
        int item = -1;
        OnObtemInformacao(item);
        if (item <= 0)
            throw EKvTEFDErro(QStringLiteral("Tipo de cartão não informado"));
        funcao = item;
    } else if (header == QLatin1String("ADM")) {
        // Paired by position with the menu texts below: option 0, "Cancelamento", runs code 6 and
        // option 2, "Reimpressão", runs code 7. Reordering one list alone would run the wrong
        // operation.
        static const int funcoes[7] = {6, 9, 7, 8, 11, 12, 14};
        const QStringList opcoes = {QStringLiteral("Cancelamento"),      QStringLiteral("Consulta de Parcelas"),
                                    QStringLiteral("Reimpressão"),       QStringLiteral("Resumo das Vendas"),
                                    QStringLiteral("Resgate de Prêmios"), QStringLiteral("Recarga de Celular"),
                                    QStringLiteral("Cancelamento via Qr Code")};
        for (;;) {
            int item = -1;
            bool voltar = false;
            OnExibeMenu(QStringLiteral("Selecione a operação desejada"), opcoes, item, voltar);
            if (voltar) {
                // Going back leaves the operation only when item is 30; otherwise the menu is
                // shown again.
                if (item == 30)
                    return -1;
                continue;
            }
            // An answer outside the list leaves funcao at 0, which no case below handles, so it
            // ends in the status error.
            if (item >= 0 && item < opcoes.size())
                funcao = funcoes[item];
            break;
        }
    }

    // Stays -1 for a code without a case below, so an unknown operation throws instead of passing
    // for approved.
    int sts = -1;
    const QDateTime agora = kv::clock().now();
    // The time serves as the control number given to the library and later as the name of the
    // receipt file. The two cancellations, 6 and 14, replace it with the number the library
    // returns.
    QString controle = agora.toString(QStringLiteral("HHmmss"));
    const QString data = agora.toString(QStringLiteral("yyyyMMdd"));
    // Two decimals with the mark removed give the amount in cents: 12.5 becomes "12.50", then
    // "1250", and is padded below to "000000001250".
    const QString valorTxt = QString::number(valor, 'f', 2).remove(QLatin1Char('.')).remove(QLatin1Char(','));
    fDocumentosProcessados.clear();
    GravaLog(QStringLiteral("*** IniciaFuncaoDPOS. Modalidade: ") + header + QStringLiteral(" Valor: ") + valorTxt
             + QStringLiteral(" Documento: ") + documento + QStringLiteral(" Data: ") + data + QStringLiteral(" Hora: ")
             + controle);

    const QByteArray v = valorTxt.rightJustified(12, QLatin1Char('0')).toLatin1();
    // Padding only lengthens: "123" becomes "000123", while a document of more than six characters
    // passes whole.
    const QByteArray d = kv::fromUnicode(documento.rightJustified(6, QLatin1Char('0')), "CP1252");
    const QByteArray c = controle.toLatin1();
    switch (funcao) {
    case 1: sts = reinterpret_cast<FTexto3>(entrada(eTransacaoCartaoCredito))(v.constData(), d.constData(), c.constData()); break;
    case 2: sts = reinterpret_cast<FTexto3>(entrada(eTransacaoCartaoDebito))(v.constData(), d.constData(), c.constData()); break;
    case 3: sts = reinterpret_cast<FTexto3>(entrada(eTransacaoCartaoVoucher))(v.constData(), d.constData(), c.constData()); break;
    case 5:
        sts = reinterpret_cast<FCheque>(entrada(eTransacaoCheque))(v.constData(), d.constData(), c.constData(), "00",
                                                                     "000", "00000000", "000");
        break;
    case 6: {
        // The library writes the control number of the cancelled transaction here. A number of six
        // digits fills the buffer with no NUL inside it, a case textoDe handles.
        QByteArray area(6, '\0');
        sts = reinterpret_cast<FArea>(entrada(eTransacaoCancelamentoPagamento))(area.data());
        controle = textoDe(area);
        break;
    }
    case 7: sts = reinterpret_cast<FSemArgs>(entrada(eTransacaoReimpressaoCupom))(); break;
    case 8: sts = reinterpret_cast<FTexto>(entrada(eTransacaoResumoVendas))(c.constData()); break;
    case 9: sts = reinterpret_cast<FTexto>(entrada(eTransacaoConsultaParcelas))(c.constData()); break;
    case 10: sts = reinterpret_cast<FTexto3>(entrada(eTransacaoCartaoFrota))(v.constData(), d.constData(), c.constData()); break;
    case 11: sts = reinterpret_cast<FTexto2>(entrada(eTransacaoResgatePremio))(d.constData(), c.constData()); break;
    case 12:
        // The first two arguments are UTF-16 texts and the third is a byte string, as FRecarga
        // declares; the prefixes on the literals are therefore part of the call's contract.
        sts = reinterpret_cast<FRecarga>(entrada(eTransacaoRecargaCelular))(u"00", u"000000000", c.constData());
        break;
    case 13:
        sts = reinterpret_cast<FTexto4>(entrada(eTransacaoQRCode))(v.constData(), d.constData(), c.constData(), "");
        break;
    case 14: {
        // All three buffers are writable by the library, but only the last is read back, as the
        // control number that names the receipt file.
        QByteArray a14(14, '\0'), a8(8, '\0'), b8(8, '\0');
        sts = reinterpret_cast<FCancelaCompleta>(entrada(eTransacaoCancelamentoPagamentoCompleta))(
            a14.data(), a8.data(), b8.data(), "S", "Q");
        controle = textoDe(b8);
        break;
    }
    default: break;
    }
    if (sts != 0)
        throw EKvTEFDErro(QStringLiteral("Retorno DTEF -> ") + QString::number(sts));
    // A prize redemption ends here, with no receipt read and the previous response left as it was.
    if (funcao == 11)
        return 0;

    // These operations do not go through the payment registration, so they are confirmed at the
    // end of this method. Codes 1, 2, 3, 5, 10 and 13 are left open for a later CNF or NCN.
    const bool confirmaAoFim = QList<int>{4, 6, 7, 8, 9, 12, 14}.contains(funcao);
    try {
        TKvTEFDResp& r = Resp();
        r.Clear();
        const int id = ProximoIDSeq();
        const QString doc = documento.isEmpty() ? QString::number(id) : documento;
        // Reprints and instalment queries use a fixed file name, and its absence is no error. The
        // other operations expect a file named by control number and terminal, such as "143005."
        // plus NumeroTerminal, and lerArquivo throws when it is missing.
        if (funcao == 7 || funcao == 9) {
            const QString ultimo = arqResp_ + QStringLiteral("ULTIMO.PRN");
            if (QFile::exists(ultimo)) {
                const QStringList linhas = lerArquivo(ultimo);
                // The lines are already in memory, so the file can go before printing and a later
                // operation cannot pick up an old copy.
                ApagaEVerifica(ultimo);
                ImprimirComprovante(linhas);
                ApagaEVerifica(r.ArqBackup());
            }
        } else {
            const QString arquivo = arqResp_ + controle + QLatin1Char('.') + NumeroTerminal;
            const QStringList linhas = lerArquivo(arquivo);
            if (QList<int>{4, 6, 8, 12, 14}.contains(funcao)) {
                ImprimirComprovante(linhas);
                ApagaEVerifica(arquivo);
                ApagaEVerifica(r.ArqBackup());
            } else {
                QStringList conteudo;
                try {
                    conteudo = MontarResposta(controle, linhas);
                } catch (const EKvTEFDErro& e) {
                    // Without its answer the payment cannot be registered:
                    // the transaction is ended unconfirmed.
                    GravaLog(Name + QStringLiteral(" ") + e.message());
                    finalizaTransacao();
                    throw EKvTEFDErro(e.message() + QStringLiteral("\r\nA transação não foi confirmada."));
                }
                r.Conteudo.Clear();
                for (const QString& l : conteudo)
                    r.Conteudo.AdicionarLinha(l);
                // The request's own data is added after the library's fields and before
                // ConteudoToProperty, so the properties are filled from both in a single pass.
                r.Conteudo.GravaInformacao(899, 100, header);
                r.Conteudo.GravaInformacao(899, 101, QString::number(id));
                r.Conteudo.GravaInformacao(899, 102, doc);
                // Rounded, not truncated: 0.29 * 100 is 28.999999999999996 in a double, which
                // would otherwise be stored as 28 cents.
                r.Conteudo.GravaInformacao(899, 103, QString::number(std::llround(valor * 100)));
                r.Conteudo.GravaInformacao(899, 104, QString::number(funcao));
                r.Conteudo.GravaInformacao(899, 130, QStringLiteral("IMPRIMINDO..."));
                r.TipoGP = tipo_;
                r.ConteudoToProperty();
                // The response holds the receipt now; the file is not left behind.
                QFile::remove(arquivo);
            }
        }
    } catch (...) {
        // The library had already returned 0, so a failure with the receipt or the printing must
        // not leave the operation open: it is confirmed and ended, then the error goes on to the
        // caller.
        if (confirmaAoFim) {
            confirma(eConfirmaCartaoCredito, controle);
            finalizaTransacao();
        }
        throw;
    }
    if (confirmaAoFim) {
        confirma(eConfirmaCartaoCredito, controle);
        finalizaTransacao();
    }
    return sts;
}

// Builds the field lines of a payment from the receipt and from two logs asked of the library, the
// plain one in B and the extended one in E. Fields are cut by fixed position, so the logs must not
// be trimmed on the left.
QStringList TKvTEFDCliDTEF::MontarResposta(const QString& controle, const QStringList& comprovante)
{
    QString parte1, parte2;
    bool naPrimeira = true;
    for (const QString& l : comprovante) {
        (naPrimeira ? parte1 : parte2) += l + QStringLiteral("\r\n");
        // The line with the mark closes the first part and belongs to it; what follows forms the
        // second. Without the mark the whole receipt stays in the first part and the second is
        // empty.
        if (naPrimeira && l.contains(QLatin1String("NSU D-TEF")))
            naPrimeira = false;
    }
    auto obtemLog = [this](const char* pedido) {
        // One buffer serves both ways: it carries the request in and the log out. It starts
        // zeroed, so the copied request is already terminated, and an empty request asks for the
        // plain log.
        QByteArray area(258, '\0');
        std::memcpy(area.data(), pedido, std::strlen(pedido));
        if (entradas_[eObtemLogUltimaTransacao])
            reinterpret_cast<FLog>(entrada(eObtemLogUltimaTransacao))(area.data());
        return textoDe(area);
    };
    const QString B = obtemLog("");
    const QString E = obtemLog("LOGESTENDIDO");
    const QString modo = posicoes(B, 11, 13);
    const QString plano = posicoes(B, 112, 113);

    static const QList<std::tuple<QString, QString, QString>> modos = {
        {QStringLiteral("CHQ"), QStringLiteral("00"), QStringLiteral("Cheque")},
        {QStringLiteral("CDB"), QStringLiteral("01"), QStringLiteral("Cartão de Débito")},
        {QStringLiteral("CCR"), QStringLiteral("02"), QStringLiteral("Cartão de Crédito")},
        {QStringLiteral("CCV"), QStringLiteral("03"), QStringLiteral("Cartão tipo Voucher")},
        {QStringLiteral("CEL"), QStringLiteral("04"), QStringLiteral("Recarga Celular")},
        {QStringLiteral("QRC"), QStringLiteral("05"), QStringLiteral("QR Code")},
        {QStringLiteral("CCD"), QStringLiteral("06"), QStringLiteral("Crediário")},
        {QStringLiteral("CPR"), QStringLiteral("07"), QStringLiteral("Private Label")}};
    // Kept when the three letters in the log match no entry of the table.
    QString codigo = QStringLiteral("99"), descricao = QStringLiteral("Outros Cartões");
    for (const auto& [m, c, d] : modos)
        if (m == modo) {
            codigo = c;
            descricao = d;
        }
    QString codPlano;
    if (plano == QLatin1String("AV"))
        codPlano = QStringLiteral("00");
    else if (plano == QLatin1String("PD"))
        codPlano = QStringLiteral("01");
    else if (plano == QLatin1String("PS"))
        codPlano = QStringLiteral("02");
    else if (plano == QLatin1String("PC"))
        codPlano = QStringLiteral("03");

    // Every number is read before anything is built, so a malformed log is
    // reported as such.
    const double saque = codigo == QLatin1String("01") ? numeroDoLog(B, "saque", 215, 226) : 0;
    // The result is dropped on purpose: the call is there to throw on a malformed amount before
    // field 126 is written as text.
    if (codigo == QLatin1String("04"))
        numeroDoLog(B, "valor da recarga", 62, 73);
    const double desconto = numeroDoLog(E, "desconto", 51, 62);

    TKvTEFArquivo a;
    a.GravaInformacao(134, 0, controle);
    // Method and plan form one code: "CCR" with "AV" gives "0200". An unknown plan adds nothing,
    // leaving just "02".
    a.GravaInformacao(100, 0, codigo + codPlano);
    a.GravaInformacao(101, 0, descricao);
    a.GravaInformacao(102, 0, QStringLiteral("T.E.F."));
    // Moves the year to the front: ddMMyyyyHHmmss in positions 14 to 27 becomes yyyyMMddHHmmss.
    a.GravaInformacao(105, 0, posicoes(B, 18, 21) + posicoes(B, 16, 17) + posicoes(B, 14, 15) + posicoes(B, 22, 27));
    a.GravaInformacao(121, 0, CodificarValorBiblioteca(kv::fromUnicode(parte1, "CP1252")));
    a.GravaInformacao(122, 0, CodificarValorBiblioteca(kv::fromUnicode(parte2, "CP1252")));
    if (codigo == QLatin1String("04")) {
        a.GravaInformacao(123, 0, posicoes(B, 14, 21).trimmed());
        a.GravaInformacao(124, 0, posicoes(B, 22, 27).trimmed());
        a.GravaInformacao(125, 0, posicoes(B, 47, 58).trimmed());
        a.GravaInformacao(126, 0, posicoes(B, 62, 73).trimmed());
        a.GravaInformacao(127, 0, posicoes(B, 74, 78).trimmed());
        a.GravaInformacao(128, 0, posicoes(B, 81, 120).trimmed());
    }
    if (codigo == QLatin1String("01"))
        a.GravaInformacao(130, 0, numeroTexto(saque));
    // The same field sits at different positions depending on the method, 50 to 51 for code 06 and
    // 60 to 61 for the card codes 01, 02 and 03. Other methods get no field 131.
    if (codigo == QLatin1String("06"))
        a.GravaInformacao(131, 0, posicoes(B, 50, 51));
    else if (codigo == QLatin1String("01") || codigo == QLatin1String("02") || codigo == QLatin1String("03"))
        a.GravaInformacao(131, 0, posicoes(B, 60, 61));
    a.GravaInformacao(132, 0, posicoes(E, 75, 78));
    a.GravaInformacao(133, 0, codigo == QLatin1String("05") ? posicoes(B, 147, 152) : posicoes(B, 167, 172));
    // Without a discount the field is left out, and ConteudoToProperty then subtracts nothing.
    if (desconto > 0)
        a.GravaInformacao(135, 0, numeroTexto(desconto));
    a.GravaInformacao(140, 0, posicoes(E, 120, 133));
    return a.Conteudo();
}

// Prints a receipt as a management report, repeating for as long as the printer fails and the
// operator asks for another try. Mouse and keyboard are blocked throughout, and both ways out
// release them.
void TKvTEFDCliDTEF::ImprimirComprovante(const QStringList& linhas)
{
    CopiarResposta();
    fpTEFD->BloquearMouseTeclado(true);
    try {
        for (int tentativa = 0;; ++tentativa) {
            bool impresso = false;
            try {
                // Only a retry needs this, since the failed attempt may have left a report open on
                // the printer.
                if (tentativa > 0) {
                    LiberarECF();
                }
                const qint64 inicio = kv::clock().elapsedMs();
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgOperador, QStringLiteral("IMPRIMINDO..."));
                if (linhas.isEmpty()) {
                    impresso = true; // nothing to print
                } else {
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeAbreGerencial);
                    fpTEFD->ECFImprimeVia(TKvTEFDTipoRelatorio::trGerencial, 1, linhas);
                    fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
                    impresso = true;
                    // Keeps the message on screen for about four seconds counted from before the
                    // printing: if that took 1500 ms, the wait is some 2500 ms more.
                    while (kv::clock().elapsedMs() - inicio <= 4000)
                        kv::sleepExclusive(fpTEFD->EsperaSleep());
                }
                fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
            } catch (const EKvTEFDECF&) {
                impresso = false;
            }
            // Declining another try ends the loop without an error, so the caller carries on as
            // after a successful print.
            if (impresso
                || fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, kImpressoraNaoResponde) != mrYes)
                break;
        }
    } catch (...) {
        fpTEFD->BloquearMouseTeclado(false);
        throw;
    }
    fpTEFD->BloquearMouseTeclado(false);
}

// ---- operations ---------------------------------------------------------------------

bool TKvTEFDCliDTEF::CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado, int)
{
    // The amount is checked before the library is called, and the payment is registered only after
    // it, so an operation that throws registers nothing. The 0 leaves the card type to be asked in
    // ExecutarFuncaoDPOS.
    VerificarTransacaoPagamento(valor);
    const int sts = ExecutarFuncaoDPOS(0, QStringLiteral("CRT"), documentoVinculado, valor);
    ProcessarRespostaPagamento(indiceFPG, valor);
    return sts == 0;
}

// Only the amount, payment index and document are used. The cheque details are not passed on; the
// library receives zero-filled texts in their place.
bool TKvTEFDCliDTEF::CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado, const QString&,
                         QChar, const QString&, const QDateTime&, const QString&, const QString&, const QString&,
                         const QString&, const QString&, const QString&, const QString&, const QString&)
{
    VerificarTransacaoPagamento(valor);
    const int sts = ExecutarFuncaoDPOS(5, QStringLiteral("CHQ"), documentoVinculado, valor);
    ProcessarRespostaPagamento(indiceFPG, valor);
    return sts == 0;
}

bool TKvTEFDCliDTEF::ADM()
{
    const int sts = ExecutarFuncaoDPOS(0, QStringLiteral("ADM"), QStringLiteral("0"), 0);
    // With "0" as the network, FinalizarFuncaoDPOS clears the responses and logs but confirms
    // nothing, as these operations were already settled during execution.
    if (sts == 0)
        FinalizarFuncaoDPOS(QStringLiteral("0"), true, {}, {});
    return sts == 0;
}

void TKvTEFDCliDTEF::CNF(const QString& rede, const QString& nsu, const QString&, const QString& documentoVinculado)
{
    // With two or more responses still unsent, this one is confirmed but the transaction is not
    // ended, so the others can follow; with one or none it is also ended. The count decides this,
    // not the third argument.
    auto& p = fpTEFD->RespostasPendentes();
    int naoEnviados = 0;
    for (int i = 0; i < p.Count(); ++i)
        if (!p.Item(i)->CNFEnviado())
            ++naoEnviados;
    const QString finalizacao = naoEnviados >= 2 ? QStringLiteral("I") : QString();
    FinalizarFuncaoDPOS(rede, finalizacao != QLatin1String("I"), documentoVinculado, nsu);
}

bool TKvTEFDCliDTEF::CNC(const QString& rede, const QString& nsu, const QDateTime&, double, const QString&)
{
    FinalizarFuncaoDPOS(rede, true, {}, nsu);
    return true;
}

// Ends the transaction with no confirmation before it, which leaves it unconfirmed.
void TKvTEFDCliDTEF::NCN(const QString&, const QString&, const QString&, double, const QString&)
{
    finalizaTransacao();
}

void TKvTEFDCliDTEF::FinalizarFuncaoDPOS(const QString& rede, bool final, const QString& documento,
                                         const QString& nsu)
{
    respostas_.clear();
    // A handler that sets nothing leaves 0, which selects the generic card confirmation. A
    // negative answer skips confirmation and just ends the transaction.
    int item = 0;
    OnObtemInformacao(item);
    const int tipo = item < 0 ? -1 : item;
    // The bar closes each entry, so a search for "12|" does not match an entry "123|".
    fDocumentosProcessados += documento + QLatin1Char('|');
    const QDateTime agora = kv::clock().now();
    GravaLog(QStringLiteral("*** FinalizaTransacaoDPOS. Confirma: ") + (final ? QStringLiteral("SIM") : QStringLiteral("NAO"))
             + QStringLiteral(" Documento: ") + documento + QStringLiteral(" Data: ")
             + agora.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(" Hora: ")
             + agora.toString(QStringLiteral("HHmmss")));
    if (rede == QLatin1String("0"))
        return;
    int r = -1;
    // The codes are those of ExecutarFuncaoDPOS, so each kind of card reaches its own
    // confirmation; 13, the QR code, shares the generic one.
    switch (tipo) {
    case -1: r = finalizaTransacao(); break;
    case 0:
    case 13: r = confirma(eConfirmaCartao, nsu); break;
    case 1: r = confirma(eConfirmaCartaoCredito, nsu); break;
    case 2: r = confirma(eConfirmaCartaoDebito, nsu); break;
    case 3: r = confirma(eConfirmaCartaoVoucher, nsu); break;
    case 10: r = confirma(eConfirmaCartaoFrota, nsu); break;
    default: break;
    }
    if (r == 0 && final)
        finalizaTransacao();
    // A confirmation answered with 11 is shown to the operator as not carried out, and the
    // transaction is then ended through NCN.
    if (r == 11) {
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, QStringLiteral("Transação não efetuada."));
        NCN(rede, nsu, {});
    }
}

bool TKvTEFDCliDTEF::ProcessarRespostaPagamento(const QString& indiceFPG, double valor)
{
    RegistrarPagamentoPendente(indiceFPG, valor, kImpressoraNaoResponde);
    return true;
}

// Confirms the transactions left in backup files, one at a time, so an error in one does not stop
// the rest. A single message at the end lists the NSU numbers and asks for the last receipt to be
// reprinted.
void TKvTEFDCliDTEF::ConfirmarEReimprimirTransacoesPendentes()
{
    QStringList lista = ArquivosBackup();
    // Taken now because the loop empties the list that the final message depends on.
    const bool havia = !lista.isEmpty();
    QString nsus;
    while (!lista.isEmpty()) {
        const QString arq = lista.takeFirst();
        if (!QFile::exists(arq))
            continue;
        try {
            Resp().LeArquivo(arq);
            // A document already finalised since the last operation began is not confirmed again,
            // but its NSU is still listed and its file removed.
            if (!fDocumentosProcessados.contains(Resp().DocumentoVinculado + QLatin1Char('|')))
                CNF(Resp().Rede, Resp().NSU, lista.isEmpty() ? QString() : QStringLiteral("I"), {});
            if (!Resp().NSU.isEmpty())
                nsus += QStringLiteral("\r\nNSU: ") + Resp().NSU;
            // Reached only when reading and confirming raised no error, so a failure never loses
            // the record of a pending transaction.
            QFile::remove(arq);
        } catch (const EKvTEFErro& e) {
            // The file stays and is tried again at the next start.
            GravaLog(QStringLiteral("Pendente não confirmada ") + arq + QStringLiteral(": ") + e.message());
        }
    }
    if (havia)
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Transação TEF efetuada.\r\nFavor Re-Imprimir Ultimo Cupom ") + nsus);
}

} // namespace kv::tef
