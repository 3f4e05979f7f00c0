/*
 * Loads the CliSiTef library at run time, wraps its C entry points in Qt types and turns the
 * values it delivers into payment response fields. A wrapper binds the library on first use,
 * through pronto, Ligar and resolver; Desligar unloads it and empties the entry points.
 * GravaInformacao stores a delivered value, escaped, under an id and a sequence number.
 * ConteudoToProperty later walks that store to fill the properties, decodes texts through
 * TextoBiblioteca, and derives totals, success flags and instalments once all lines are read.
 */
#include "tef/KvTEFCliSiTefComum.h"

#include "platform/Clock.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>

namespace kv::tef {

const char* const NomeBibliotecaCliSiTef = "libCliSiTef32I.so";

namespace {

// Strips spaces and NULs in any mix, from the end only. Leading blanks must stay, because
// ObtemDadoPinPadDiretoEx cuts its answer by position.
QByteArray semBrancosFinais(QByteArray b)
{
    while (!b.isEmpty() && (b.endsWith(' ') || b.endsWith('\0')))
        b.chop(1);
    return b;
}

QByteArray textoDe(const char* area, int tamanho)
{
    // The search is bounded by the buffer's size, so an answer that fills the buffer without a
    // terminator yields tamanho bytes instead of reading past the end.
    const char* fim = static_cast<const char*>(std::memchr(area, 0, std::size_t(tamanho)));
    return QByteArray(area, fim ? int(fim - area) : tamanho);
}

} // namespace

// ---- binding -------------------------------------------------------------

TKvTEFCliSiTefAPI::~TKvTEFCliSiTefAPI()
{
    Desligar();
}

QString TKvTEFCliSiTefAPI::ArquivoBiblioteca() const
{
    // A blank PathDLL gives an empty path, which resolver takes as "no library configured".
    const QString pasta = PathDLL.trimmed();
    if (pasta.isEmpty())
        return {};
    QString p = kv::mapWindowsPath(pasta);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p + QLatin1String(NomeBibliotecaCliSiTef);
}

void TKvTEFCliSiTefAPI::setInicializada(bool b)
{
    if (b)
        Ligar();
    else if (inicializada_)
        Desligar();
}

// The first lookup opens the library and later ones reuse its handle, so a changed PathDLL has no
// effect until Desligar. Null stands both for a library that did not open and for a symbol it
// lacks; Ligar reports the two alike.
void* TKvTEFCliSiTefAPI::resolver(const char* nome)
{
    if (!biblioteca_) {
        // Never a bare name handed to the system search: only a configured
        // absolute path.
        const QString arq = ArquivoBiblioteca();
        if (arq.isEmpty() || !QFileInfo(arq).isAbsolute())
            return nullptr;
        // RTLD_NOW makes a library with unresolved symbols fail here rather than in the middle of
        // a payment, and RTLD_LOCAL keeps its symbols from resolving those of libraries loaded
        // later.
        biblioteca_ = ::dlopen(QFile::encodeName(arq).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!biblioteca_)
            return nullptr;
        caminho_ = arq;
    }
    return ::dlsym(biblioteca_, nome);
}

void TKvTEFCliSiTefAPI::Ligar()
{
    if (inicializada_)
        return;
    // Entries already set are skipped, so a call after a failed one goes on from the entry that
    // was missing. The cast takes its type from the member itself; dlsym cannot check it, so the
    // declared signature must match the library's function exactly.
    auto liga = [this](auto& entrada, const char* nome) {
        if (entrada)
            return;
        entrada = reinterpret_cast<std::remove_reference_t<decltype(entrada)>>(resolver(nome));
        if (!entrada)
            throw EKvTEFErro(QStringLiteral("Erro ao carregar a função:") + QLatin1String(nome) + QStringLiteral(" de: ")
                             + QLatin1String(NomeBibliotecaCliSiTef));
    };
    liga(xConfiguraIntSiTefInterativoEx, "ConfiguraIntSiTefInterativoEx");
    liga(xIniciaFuncaoSiTefInterativo, "IniciaFuncaoSiTefInterativo");
    liga(xContinuaFuncaoSiTefInterativo, "ContinuaFuncaoSiTefInterativo");
    liga(xFinalizaFuncaoSiTefInterativo, "FinalizaFuncaoSiTefInterativo");
    liga(xEscreveMensagemPermanentePinPad, "EscreveMensagemPermanentePinPad");
    liga(xObtemQuantidadeTransacoesPendentes, "ObtemQuantidadeTransacoesPendentes");
    liga(xValidaCampoCodigoEmBarras, "ValidaCampoCodigoEmBarras");
    liga(xEnviaRecebeSiTefDireto, "EnviaRecebeSiTefDireto");
    liga(xVerificaPresencaPinPad, "VerificaPresencaPinPad");
    liga(xObtemDadoPinPadDiretoEx, "ObtemDadoPinPadDiretoEx");
    liga(xLeDigitoPinPad, "LeDigitoPinPad");
    // Reached only when all eleven entries are bound. After a throw it stays false, and the next
    // setInicializada(true) tries again.
    inicializada_ = true;
}

// The entry points hold addresses inside the library, so they must be emptied together with the
// handle. One left set would be skipped by Ligar and called after its code was unloaded. An entry
// added to Ligar needs its line here too.
void TKvTEFCliSiTefAPI::Desligar()
{
    if (biblioteca_)
        ::dlclose(biblioteca_);
    biblioteca_ = nullptr;
    caminho_.clear();
    xConfiguraIntSiTefInterativoEx = nullptr;
    xIniciaFuncaoSiTefInterativo = nullptr;
    xContinuaFuncaoSiTefInterativo = nullptr;
    xFinalizaFuncaoSiTefInterativo = nullptr;
    xEscreveMensagemPermanentePinPad = nullptr;
    xObtemQuantidadeTransacoesPendentes = nullptr;
    xValidaCampoCodigoEmBarras = nullptr;
    xEnviaRecebeSiTefDireto = nullptr;
    xVerificaPresencaPinPad = nullptr;
    xObtemDadoPinPadDiretoEx = nullptr;
    xLeDigitoPinPad = nullptr;
    inicializada_ = false;
}

// ---- wrappers --------------------------------------------------------------

namespace {
// Binds on demand; an entry point that stays empty makes its wrapper give -1.
template <class F> bool pronto(TKvTEFCliSiTefAPI& api, F& f)
{
    // A library that cannot be loaded leaves the entry point empty, and the
    // caller reports that through the wrapper's -1.
    if (!f) {
        // f is a reference to the api's own member, so a successful Ligar fills it and the test
        // below sees the new value. The test looks at f and not at the whole binding: if only
        // LeDigitoPinPad were missing, Ligar would throw, yet the entries bound before it would
        // still work.
        try {
            api.setInicializada(true);
        } catch (const EKvTEFErro& e) {
            qWarning("CliSiTef: %s", qUtf8Printable(e.message()));
        }
    }
    return f != nullptr;
}
} // namespace

int TKvTEFCliSiTefAPI::ConfiguraIntSiTefInterativo(const QByteArray& ip, const QByteArray& loja,
                                                    const QByteArray& terminal, short resultado,
                                                    const QByteArray& params)
{
    if (!pronto(*this, xConfiguraIntSiTefInterativoEx))
        return -1;
    // An empty QByteArray still yields a pointer to a terminated empty string, so a parameter the
    // caller leaves out reaches the library as "" and not as null.
    return xConfiguraIntSiTefInterativoEx(ip.constData(), loja.constData(), terminal.constData(), resultado,
                                          params.constData());
}

int TKvTEFCliSiTefAPI::IniciaFuncaoSiTefInterativo(int modalidade, const QByteArray& valor, const QByteArray& cupom,
                                                    const QByteArray& data, const QByteArray& hora,
                                                    const QByteArray& operador, const QByteArray& paramAdic)
{
    if (!pronto(*this, xIniciaFuncaoSiTefInterativo))
        return -1;
    return xIniciaFuncaoSiTefInterativo(modalidade, valor.constData(), cupom.constData(), data.constData(),
                                        hora.constData(), operador.constData(), paramAdic.constData());
}

// The references are handed on as pointers, so the library reads and writes the caller's own
// variables. buffer is passed unchecked and must hold at least tamMax bytes. When the wrapper
// gives -1 for a missing entry point, none of them has been touched.
int TKvTEFCliSiTefAPI::ContinuaFuncaoSiTefInterativo(short& comando, int& tipoCampo, short& minimo, short& maximo,
                                                      char* buffer, int tamMax, int continua)
{
    if (!pronto(*this, xContinuaFuncaoSiTefInterativo))
        return -1;
    return xContinuaFuncaoSiTefInterativo(&comando, &tipoCampo, &minimo, &maximo, buffer, tamMax, continua);
}

void TKvTEFCliSiTefAPI::FinalizaFuncaoSiTefInterativo(short confirma, const QByteArray& cupom, const QByteArray& data,
                                                       const QByteArray& hora, const QByteArray& paramAdic)
{
    // There is no result to return here, so a failed binding shows only in the warning that pronto
    // logs.
    if (!pronto(*this, xFinalizaFuncaoSiTefInterativo))
        return;
    xFinalizaFuncaoSiTefInterativo(confirma, cupom.constData(), data.constData(), hora.constData(),
                                   paramAdic.constData());
}

int TKvTEFCliSiTefAPI::DefineMensagemPermanentePinPad(const QByteArray& mensagem)
{
    if (!pronto(*this, xEscreveMensagemPermanentePinPad))
        return -1;
    return xEscreveMensagemPermanentePinPad(mensagem.constData());
}

int TKvTEFCliSiTefAPI::ObtemQuantidadeTransacoesPendentes(const QDate& data, const QByteArray& cupom)
{
    if (!pronto(*this, xObtemQuantidadeTransacoesPendentes))
        return -1;
    // 5 March 2024 goes out as "20240305"; an invalid date goes out as an empty string.
    const QByteArray d = data.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return xObtemQuantidadeTransacoesPendentes(d.constData(), cupom.constData());
}

int TKvTEFCliSiTefAPI::EnviaRecebeSiTefDireto(short rede, short funcao, short offset, const QByteArray& dadosTx,
                                               QByteArray& dadosRx, short& codigoResposta, short tempoEspera,
                                               const QByteArray& cupom, bool confirmar, const QByteArray& operador)
{
    // Cleared before the binding check, so a -1 never leaves the reply of an earlier call in
    // dadosRx.
    dadosRx.clear();
    if (!pronto(*this, xEnviaRecebeSiTefDireto))
        return -1;
    // Date and time come from a single clock reading; two readings around midnight could pair one
    // day's date with the other day's time.
    const QDateTime agora = kv::clock().now();
    const QByteArray data = agora.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    const QByteArray hora = agora.toString(QStringLiteral("HHmmss")).toLatin1();
    constexpr int tamanho = 20001;
    QByteArray rx(tamanho, '\0');
    // The length passed for dadosTx counts its terminating NUL, hence the + 1.
    const int r = xEnviaRecebeSiTefDireto(rede, funcao, offset, dadosTx.constData(), int(dadosTx.size()) + 1,
                                          rx.data(), tamanho, &codigoResposta, tempoEspera, cupom.constData(),
                                          data.constData(), hora.constData(), operador.constData(), confirmar ? 1 : 0);
    // A positive result is taken as the number of bytes received, but is capped at the buffer:
    // 25000 would still read only 20001. Zero or a negative code leaves the reply empty.
    const int n = r > 0 ? std::min(r, tamanho) : 0;
    // Trailing blanks go as well, so dadosRx can be shorter than the count returned.
    dadosRx = semBrancosFinais(rx.left(n));
    return r;
}

int TKvTEFCliSiTefAPI::ValidaCampoCodigoEmBarras(const QByteArray& dados, short& tipo)
{
    if (!pronto(*this, xValidaCampoCodigoEmBarras))
        return -1;
    return xValidaCampoCodigoEmBarras(dados.constData(), &tipo);
}

bool TKvTEFCliSiTefAPI::VerificaPresencaPinPad()
{
    if (!pronto(*this, xVerificaPresencaPinPad))
        return false;
    // Only 1 counts as present. An error code, an absent pin pad and a library that did not bind
    // all give false, and the caller cannot tell them apart.
    return xVerificaPresencaPinPad() == 1;
}

QString TKvTEFCliSiTefAPI::ObtemDadoPinPadDiretoEx(int tipoDocumento, const QByteArray& chave,
                                                    const QByteArray& identificador)
{
    // Indexed by tipoDocumento - 1. The two CNPJ literals have no comma between them and form a
    // single entry; a comma there would make four entries, which the array does not accept.
    static const char* const descricoes[3] = {
        "011111DIGITE O CPF                    CONFIRME O CPF  |xxx.xxx.xxx-xx  ",
        "020808CNPJ Entre os 8 digitos iniciais Confirma os 8 ?|xx.xxx.xxx/     "
        "0606CNPJ Entre os 6 digitos finais  Confirma os 6 ? |xxxx-xx         ",
        "011111NUMERO CELULAR                  CONFIRME NUMERO |(xx) xxxxx-xxxx  ",
    };
    // Keeps the index within 0 to 2, and turns a bad type away before any library is loaded.
    if (tipoDocumento < 1 || tipoDocumento > 3)
        return {};
    if (!pronto(*this, xObtemDadoPinPadDiretoEx))
        return {};
    char saida[23] = {};
    const int r = xObtemDadoPinPadDiretoEx(chave.constData(), identificador.constData(), descricoes[tipoDocumento - 1],
                                           saida);
    if (r != 0)
        return {};
    const bool cnpj = tipoDocumento == 2;
    // The first 4 characters are skipped. For type 2 the cut may run to the end of the 23-byte
    // buffer (4 + 19), and the two characters after the first eight are then removed:
    // "aaaa12345678bb000195" becomes "12345678bb000195" and then "12345678000195".
    QString t = QString::fromLatin1(semBrancosFinais(textoDe(saida, sizeof saida))).mid(4, cnpj ? 19 : 14);
    if (cnpj)
        t.remove(8, 2);
    return t;
}

QString TKvTEFCliSiTefAPI::LeDigitoPinPad(const QByteArray& mensagem)
{
    if (!pronto(*this, xLeDigitoPinPad))
        return {};
    // Zero-filled, so a short answer ends at its first NUL. An empty result can mean a failure as
    // well as an empty answer.
    char saida[6] = {};
    if (xLeDigitoPinPad(mensagem.constData(), saida) != 0)
        return {};
    return QString::fromLatin1(semBrancosFinais(textoDe(saida, sizeof saida)));
}

QString TKvTEFCliSiTefAPI::TraduzirErroInicializacao(int sts)
{
    switch (sts) {
    case 1: return QStringLiteral("Endereço IP inválido ou não resolvido");
    case 2: return QStringLiteral("Código da loja inválido");
    case 3: return QStringLiteral("Código de terminal inválido");
    case 6: return QStringLiteral("Erro na inicialização do TCP/IP");
    case 7: return QStringLiteral("Falta de memória");
    case 8: return QStringLiteral("Não encontrou a CliSiTef ou ela está com problemas");
    case 10:
        return QStringLiteral("Erro de acesso na pasta CliSiTef (possível falta de permissão para escrita) \r\n"
                              "ou o PinPad não está devidamente configurado no arquivo CliSiTef.ini \r\n"
                              "ou parâmetros IdLoja e IdTerminal inválidos");
    case 11: return QStringLiteral("Dados inválidos passados pela automação.");
    case 12: return QStringLiteral("Modo seguro não ativo (possível falta de configuração no servidor SiTef do arquivo .cha).");
    case 13: return QStringLiteral("Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande).");
    // Codes without a text, 0 among them, give an empty string, so an empty result alone does not
    // prove success.
    default: return {};
    }
}

QString TKvTEFCliSiTefAPI::TraduzirErroTransacao(int sts)
{
    switch (sts) {
    case 0: return {};
    // The wrappers above also return -1 when their entry point could not be bound, so that case
    // gets this text.
    case -1: return QStringLiteral("Módulo não inicializado");
    case -2: return QStringLiteral("Operação cancelada pelo operador");
    case -3: return QStringLiteral("Fornecido um código de função inválido");
    case -4: return QStringLiteral("Falta de memória para rodar a função");
    case -5: return QStringLiteral("Sem comunicação com o SiTef");
    case -6: return QStringLiteral("Operação cancelada pelo usuário no PinPad");
    case -8:
        return QStringLiteral("A CliSiTef não possui a implementação da função necessária, provavelmente está "
                              "desatualizada");
    case -9:
        return QStringLiteral("A automação chamou a rotina ContinuaFuncaoSiTefInterativo sem antes iniciar uma "
                              "função iterativa");
    case -10: return QStringLiteral("Algum parâmetro obrigatório não foi passado pela automação comercial");
    case -12:
        return QStringLiteral("Erro na execução da rotina iterativa. Provavelmente o processo iterativo anterior não "
                              "foi executado até o final");
    case -13: return QStringLiteral("Documento fiscal não encontrado nos registros da CliSiTef.");
    case -15: return QStringLiteral("Operação cancelada pela automação comercial");
    case -20: return QStringLiteral("Parâmetro inválido passado para a função");
    case -21:
        return QStringLiteral("Utilizada uma palavra proibida, por exemplo SENHA, para coletar dados em aberto no "
                              "pinpad.");
    case -25: return QStringLiteral("Erro no Correspondente Bancário: Deve realizar sangria.");
    case -30: return QStringLiteral("Erro de acesso a arquivo");
    case -40: return QStringLiteral("Transação negada pelo SiTef");
    case -41: return QStringLiteral("Dados inválidos");
    case -43: return QStringLiteral("Problema na execução de alguma das rotinas no pinpad");
    case -50: return QStringLiteral("Transação não segura");
    case -100: return QStringLiteral("Result interno do módulo");
    default:
        // Unlisted codes split by sign: -7 is reported as an internal error with its number, while
        // 5 is reported as a refusal by the authorizer.
        if (sts < 0)
            return QStringLiteral("Erros detectados internamente pela rotina (%1)").arg(sts);
        return QStringLiteral("Negada pelo autorizador (%1)").arg(sts);
    }
}

// ---- stored values -----------------------------------------------------------

QString CodificarValorBiblioteca(const QByteArray& valor)
{
    QString r;
    r.reserve(valor.size());
    // Control bytes and bytes from 128 up become \xHH, so CR LF is stored as the text \x0D\x0A and
    // a receipt's line breaks cannot split the stored value. The loop variable must be unsigned: a
    // negative char would not format as two hex digits.
    for (unsigned char c : valor) {
        if (c < 32 || c >= 128)
            r += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            r += QLatin1Char(char(c));
    }
    return r;
}

QByteArray DecodificarValorBiblioteca(const QString& valor)
{
    const QByteArray in = kv::fromUnicode(valor, "CP1252");
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An escape needs all four characters, so one cut short at the end is copied as it stands.
        if (in[i] == '\\' && i + 3 < in.size() + 0 && in[i + 1] == 'x') {
            bool ok = false;
            const int b = in.mid(i + 2, 2).toInt(&ok, 16);
            // For \x0D the two digits give byte 13, and i += 3 with the loop's own step moves past
            // the four characters. If the digits are not hex, as in \xZZ, the backslash is copied
            // and the scan goes on with the next character.
            if (ok) {
                out += char(b);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

QString TextoBiblioteca(const TKvInformacao& i)
{
    // Escapes must be undone first: \xE7 has to become the byte E7 before CP1252 can read it as
    // "ç".
    return kv::toUnicode(DecodificarValorBiblioteca(i.AsString()), "CP1252");
}

QStringList LinhasComprovante(const QString& t)
{
    QString x = t;
    // CR LF is replaced before the lone CR; the other way round each CR LF would become two line
    // breaks.
    x.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList l = x.split(QLatin1Char('\n'));
    // Drops only the empty piece after a final break, so "A\r\n\r\nB\r\n" gives "A", "" and "B".
    // An empty text gives an empty list, which ConteudoToProperty relies on when it takes any
    // receipt line as a reason to confirm.
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// Returns true when the id was handled; false means r is unchanged and the caller must deal with
// the line. The mapping is not the same as in ConteudoToProperty: 133 fills
// CodigoAutorizacaoTransacao here and NSU_TEF there.
bool DecodificarCampoComum(TKvTEFResp& r, TKvTEFLinha& l)
{
    TKvInformacao& i = l.Informacao();
    switch (l.Identificacao()) {
    case 100: r.ModalidadePagto = TextoBiblioteca(i); break;
    case 101: r.ModalidadePagtoExtenso = TextoBiblioteca(i); break;
    case 102: r.ModalidadePagtoDescrita = TextoBiblioteca(i); break;
    case 105:
        r.DataHoraTransacaoComprovante = i.AsTimeStampSQL();
        r.DataHoraTransacaoHost = r.DataHoraTransacaoComprovante;
        break;
    case 120: r.Autenticacao = TextoBiblioteca(i); break;
    case 121: r.ImagemComprovante1aVia = LinhasComprovante(TextoBiblioteca(i)); break;
    case 122: r.ImagemComprovante2aVia = LinhasComprovante(TextoBiblioteca(i)); break;
    case 130:
        r.Saque = i.AsFloat();
        // Adds to whatever ValorTotal already holds, so passing the same line twice counts the
        // withdrawal twice.
        r.ValorTotal += r.Saque;
        break;
    case 131: r.Instituicao = TextoBiblioteca(i); break;
    case 133: r.CodigoAutorizacaoTransacao = TextoBiblioteca(i); break;
    case 134: r.NSU = TextoBiblioteca(i); break;
    case 501: r.TipoPessoa = i.AsString().trimmed().toInt() != 0 ? QLatin1Char('F') : QLatin1Char('J'); break;
    case 502: r.DocumentoPessoa = TextoBiblioteca(i); break;
    case 527: r.DataVencimento = QDateTime(i.AsDate(), QTime(0, 0)); break;
    case 613:
        r.CMC7 = TextoBiblioteca(i);
        // Six characters from index 20; a shorter CMC7 yields a shorter or empty Cheque.
        r.Cheque = r.CMC7.mid(20, 6);
        break;
    case 626: r.Banco = TextoBiblioteca(i); break;
    case 627: r.Agencia = TextoBiblioteca(i); break;
    case 628: r.AgenciaDC = TextoBiblioteca(i); break;
    case 629: r.Conta = TextoBiblioteca(i); break;
    case 630: r.ContaDC = TextoBiblioteca(i); break;
    default: return false;
    }
    return true;
}

// ---- TKvTEFDRespCliSiTef ---------------------------------------------------

void TKvTEFDRespCliSiTef::GravaInformacao(int id, const QByteArray& informacao)
{
    // These ids may arrive several times and each arrival gets a sequence of its own, from 1 up;
    // other ids are always written to sequence 0.
    const bool repete = id == 141 || id == 142 || (id >= 600 && id <= 607) || (id >= 611 && id <= 624);
    int seq = 0;
    if (repete) {
        seq = 1;
        // Takes the first sequence with a blank value, so a third 601 lands on 3 when 1 and 2 are
        // filled. The search ends at 999, and further values go there.
        while (seq < 999 && !Conteudo.LeInformacao(id, seq).AsString().trimmed().isEmpty())
            ++seq;
    }
    Conteudo.GravaInformacao(id, seq, CodificarValorBiblioteca(informacao));
}

namespace {

QString texto(const TKvInformacao& i) { return TextoBiblioteca(i); }
int inteiro(const TKvInformacao& i)
{
    // Blank or non-numeric text counts as 0 instead of raising an error.
    bool ok = false;
    const int v = i.AsString().trimmed().toInt(&ok);
    return ok ? v : 0;
}
QDateTime data(const TKvInformacao& i)
{
    const QDate d = i.AsDate();
    // An invalid date gives a null QDateTime, which the instalment code below detects with
    // isValid.
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}
QStringList linhasDe(const QString& t) { return LinhasComprovante(t); }
int numero(const QString& s)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

void TKvTEFDRespCliSiTef::ConteudoToProperty()
{
    // The loop adds to and subtracts from ValorTotal, so without this reset a second conversion
    // would count Saque and Desconto twice.
    ValorTotal = 0;
    ImagemComprovante1aVia.clear();
    ImagemComprovante2aVia.clear();
    Debito = Credito = Voucher = Digitado = false;

    for (int k = 0; k < Conteudo.Count(); ++k) {
        TKvTEFLinha& l = Conteudo.Linha(k);
        TKvInformacao& i = l.Informacao();
        switch (l.Identificacao()) {
        case 29: Digitado = texto(i) == QLatin1String("True"); break;
        case 100: {
            ModalidadePagto = texto(i);
            // The first two digits choose the kind of card and the next two the form of payment:
            // "0203" sets Credito, parcADM and opParcelado. Text too short for the second pair
            // reads as 0 and so as opAvista.
            const int tipo = numero(ModalidadePagto.left(2));
            Debito = tipo == 1;
            Credito = tipo == 2;
            Voucher = tipo == 3;
            const int p = numero(ModalidadePagto.mid(2, 2));
            if (p == 2)
                ParceladoPor = TKvTEFRespParceladoPor::parcLoja;
            else if (p == 3)
                ParceladoPor = TKvTEFRespParceladoPor::parcADM;
            TipoOperacao = p == 0                ? TKvTEFRespTipoOperacao::opAvista
                           : p == 1              ? TKvTEFRespTipoOperacao::opPreDatado
                           : (p == 2 || p == 3) ? TKvTEFRespTipoOperacao::opParcelado
                                                 : TKvTEFRespTipoOperacao::opOutras;
            break;
        }
        case 101: ModalidadePagtoExtenso = texto(i); break;
        case 102: ModalidadePagtoDescrita = texto(i); break;
        case 105:
            DataHoraTransacaoComprovante = i.AsTimeStampSQL();
            // The host time is also the base for instalment due dates that are missing further
            // down.
            DataHoraTransacaoHost = DataHoraTransacaoComprovante;
            DataHoraTransacaoLocal = DataHoraTransacaoComprovante;
            break;
        case 106: IdCarteiraDigital = texto(i); break;
        case 107: NomeCarteiraDigital = texto(i); break;
        case 120: Autenticacao = texto(i); break;
        case 121: ImagemComprovante1aVia = linhasDe(texto(i)); break;
        case 122: ImagemComprovante2aVia = linhasDe(texto(i)); break;
        case 123: TipoTransacao = inteiro(i); break;
        case 130:
            Saque = i.AsFloat();
            ValorTotal += Saque;
            break;
        case 131: Instituicao = texto(i); break;
        case 132: CodigoBandeiraPadrao = texto(i); break;
        case 133: NSU_TEF = texto(i); break;
        case 134: NSU = texto(i); break;
        case 135: CodigoAutorizacaoTransacao = texto(i); break;
        case 136: BIN = texto(i); break;
        case 139: ValorEntradaCDC = i.AsFloat(); break;
        case 140: DataEntradaCDC = data(i); break;
        case 156: Rede = texto(i); break;
        case 157: Estabelecimento = texto(i); break;
        case 158: CodigoRedeAutorizada = texto(i); break;
        case 161: {
            bool ok = false;
            IdPagamento = i.AsString().trimmed().toInt(&ok);
            // Unlike inteiro, a value that is not a number stops the conversion here, so the lines
            // after this one are not read.
            if (!ok)
                throw EKvTEFErro(QStringLiteral("'%1' não é um valor inteiro válido").arg(i.AsString()));
            break;
        }
        case 501: TipoPessoa = inteiro(i) == 0 ? QLatin1Char('J') : QLatin1Char('F'); break;
        case 502: DocumentoPessoa = texto(i); break;
        case 504: TaxaServico = i.AsFloat(); break;
        // Both ids set the instalment count; if both are present, the later line wins.
        case 505:
        case 511: QtdParcelas = inteiro(i); break;
        case 506: DataPreDatado = data(i); break;
        case 515: DataHoraTransacaoCancelada = data(i); break;
        case 516: NSUTransacaoCancelada = texto(i); break;
        case 527: DataVencimento = data(i); break;
        case 584: QRCode = texto(i); break;
        case 589: CodigoOperadoraCelular = texto(i); break;
        case 590: NomeOperadoraCelular = texto(i); break;
        case 591: ValorRecargaCelular = i.AsFloat(); break;
        case 592: NumeroRecargaCelular = texto(i); break;
        case 607: {
            // The value of 607 is the sequence number of a bill: with 2, the due date is read from
            // 600 at sequence 2, the amount paid from 601 at sequence 2, and so on. Bill 1 starts
            // the list afresh, so a repeated conversion does not double it.
            const int s = inteiro(i);
            if (s == 1)
                CorrespBancarios.clear();
            TKvTEFRespCB cb;
            cb.DataVencimento = data(LeInformacao(600, s));
            cb.ValorPago = LeInformacao(601, s).AsFloat();
            cb.ValorOriginal = LeInformacao(602, s).AsFloat();
            cb.Acrescimo = LeInformacao(603, s).AsFloat();
            cb.Desconto = LeInformacao(604, s).AsFloat();
            cb.DataPagamento = data(LeInformacao(605, s));
            cb.NSUTransacaoCB = texto(LeInformacao(611, s));
            cb.TipoDocumento = inteiro(LeInformacao(612, s));
            cb.NSUCancelamento = texto(LeInformacao(623, s));
            cb.Documento = texto(LeInformacao(624, s));
            CorrespBancarios.push_back(cb);
            break;
        }
        case 609: CorrespBancarios.TotalTitulos = i.AsFloat(); break;
        case 610: CorrespBancarios.TotalTitulosNaoPago = i.AsFloat(); break;
        case 613:
            CMC7 = texto(i);
            Cheque = CMC7.mid(20, 6);
            break;
        case 626: Banco = texto(i); break;
        case 627: Agencia = texto(i); break;
        case 628: AgenciaDC = texto(i); break;
        case 629: Conta = texto(i); break;
        case 630: ContaDC = texto(i); break;
        case 950: NFCeSAT.CNPJCredenciadora = texto(i); break;
        case 951: NFCeSAT.Bandeira = texto(i); break;
        case 952: NFCeSAT.Autorizacao = texto(i); break;
        case 953: NFCeSAT.CodCredenciadora = texto(i); break;
        case 1002: NFCeSAT.DataExpiracao = texto(i); break;
        case 1003: NFCeSAT.DonoCartao = texto(i); break;
        case 1190: NFCeSAT.UltimosQuatroDigitos = texto(i); break;
        case 4029:
            Desconto = i.AsFloat();
            ValorTotal -= Desconto;
            break;
        case 4153: CodigoPSP = texto(i); break;
        // Runs inside the loop, before the receipt count, the flags and the instalments are worked
        // out.
        default: ProcessarTipoInterno(l); break;
        }
    }

    QtdLinhasComprovante = int(std::max(ImagemComprovante1aVia.size(), ImagemComprovante2aVia.size()));
    Confirmar = QtdLinhasComprovante > 0;
    // Either an NSU_TEF or at least one receipt line in either copy is enough to count as success.
    Sucesso = !NSU_TEF.isEmpty() || Confirmar;

    Parcelas.clear();
    // A count out of range is dropped to 0 and not capped, so no instalment list is built from it.
    if (QtdParcelas > kMaxParcelasTEF || QtdParcelas < 0)
        QtdParcelas = 0;
    if (QtdParcelas > 0) {
        double dadas = 0;
        for (int n = 1; n <= QtdParcelas; ++n) {
            TKvTEFRespParcela p;
            QDateTime venc = data(LeInformacao(140, n));
            // From the second instalment on, 508 holds days to add to the date stored under 140.
            if (n >= 2 && venc.isValid())
                venc = venc.addDays(inteiro(LeInformacao(508, n)));
            p.Vencimento = venc;
            // The first amount comes from id 524 and the later ones from 525, each at its own
            // sequence number.
            p.Valor = LeInformacao(n == 1 ? 524 : 525, n).AsFloat();
            p.NSUParcela = NSU;
            // Without a stored date the instalments fall 30 days apart, counted from the host
            // time: the third is due after 90 days.
            if (!p.Vencimento.isValid())
                p.Vencimento = DataHoraTransacaoHost.addDays(30 * n);
            if (p.Valor <= 0) {
                // The last instalment takes what is left, so that rounding does not change the
                // sum: 100.00 in 3 with no amounts stored gives 33.33, 33.33 and 33.34.
                if (n == QtdParcelas) {
                    p.Valor = RoundTo2Even(ValorTotal - dadas);
                } else {
                    p.Valor = RoundTo2Even(ValorTotal / QtdParcelas);
                    dadas += p.Valor;
                }
            }
            Parcelas.push_back(p);
        }
    }
}

} // namespace kv::tef
