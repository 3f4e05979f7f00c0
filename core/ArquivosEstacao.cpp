/*
 * Reads and writes the station's parameter and TEF ini files against fixed tables of the keys they
 * may hold. The getters and setters look a key up through chave first, which throws for one that
 * isn't in the table, so a new key needs its table row before it can be used. Getters fall back to
 * a default when the file has no value. Setters turn their value into text and meet in gravar, the
 * one place that writes. Secrets are kept enciphered in the file and deciphered on reading.
 */
#include "core/ArquivosEstacao.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"

#include <QDir>

namespace kv::config {

namespace {

constexpr auto P = Arquivo::Params;
constexpr auto T = Arquivo::TEF;
// Switches are stored as S or N, the two texts that GravarLigado writes.
constexpr auto SW = Tipo::Chave;
constexpr auto IN = Tipo::Inteiro;
constexpr auto DE = Tipo::Decimal;
constexpr auto TX = Tipo::Texto;
// Such a value is ciphertext in the file; Segredo and GravarSegredo convert it.
constexpr auto SG = Tipo::Segredo;

// A row gives file, section, key, type, default and caption. The caption is nullptr for keys
// without one, so code that shows captions must test for it. Section and key together identify a
// row: ATIVO exists under both CARTEIRA and EMAIL. The accessors below don't check the type
// column, so a caller has to pick the getter that fits the row.
const std::vector<TChave> kParams = {
    // [CONFIG] switches written by the parameters and scale-label pages.
    {P, "CONFIG", "CLIENTECF", SW, "N", "Identifica cliente na abertura do cupom"},
    {P, "CONFIG", "NAOIMPRIMEVALE", SW, "N", "Não imprimir comprovante do Vale"},
    {P, "CONFIG", "NAOIMPRIMECARTEIRA", SW, "N", "Não imprimir comprovante da Carteira"},
    {P, "CONFIG", "CAIXAFISICO", SW, "N", "Utiliza Caixa Físico"},
    {P, "CONFIG", "NAOVERESTOQUE", SW, "N", "Não Ver Estoque"},
    {P, "CONFIG", "IMPRIMECOMANDA", SW, "N", "Imprimir comanda para cozinha apos venda"},
    {P, "CONFIG", "NAOIMPRIMEPRODUTOSCX", SW, "N", "Não imprimir produtos no fechamento do caixa"},
    {P, "CONFIG", "VALIDAESTOQUE", SW, "N", "Valida Estoque"},
    {P, "CONFIG", "AUTOCF", SW, "N", "Emitir Cupom Automático"},
    {P, "CONFIG", "NAOMIL", SW, "N", "Não Validar Valor no Cupom"},
    {P, "CONFIG", "PRECODIFCART", SW, "N", "Preço Diferenciado Cartão"},
    {P, "CONFIG", "VNFCEPEND", SW, "N", "Valida Notas Sem Numeração"},
    {P, "CONFIG", "PERIMP", SW, "N", "Não Usar Pergunta ao Imprimir"},
    {P, "CONFIG", "VIACARTSIST", SW, "N", "Via do Cartão no Sistema"},
    {P, "CONFIG", "NAOABASTAUTO", SW, "N", "Não gerar abastecimentos automáticos"},
    {P, "CONFIG", "PARCELADO", SW, "N", "Informar Qtd. de Parcelas no cartão"},
    {P, "CONFIG", "SANGRIAVENDEDOR", SW, "N", "Sangria por Vendedor"},
    {P, "CONFIG", "FALTAVENDERCF", SW, "N", "Falta Vender combustiveis por CUPOM"},
    {P, "CONFIG", "CAIXACEGO", SW, "N", "Utiliza fechamento de caixa cego"},
    {P, "CONFIG", "SENHAVENDEDOR", SW, "N", "Informar Vendedor no Cupom com ou sem senha"},
    {P, "CONFIG", "FECHAMENTOSIMPLES", SW, "N", "Fechamento de Turno Simplificada Posto"},
    {P, "CONFIG", "GAVETA", SW, "N", "Utiliza Gaveta"},
    {P, "CONFIG", "ABASTECPENDENTE", SW, "N", "Terminal de Loja não emite abastecimento pendente "},
    {P, "CONFIG", "VALIDADESCONTINUIDADE", SW, "N", "Valida Descontinuidade"},
    {P, "CONFIG", "TURNODIA", SW, "N", "Não Permite Turno Repetido no Dia"},
    {P, "CONFIG", "ROBONFCE", SW, "N", "Ativar Robô NFC-e"},
    {P, "CONFIG", "FRENTISTACUPOM", SW, "N", "Validar Frentista por CUPOM"},
    {P, "CONFIG", "DESCONTOVALE", SW, "N", "Imprimir desconto/acréscimo no VALE"},
    {P, "CONFIG", "ENCERRANTEUSUARIO", SW, "N", "Não Filtrar Usuário no Encerrante"},
    {P, "CONFIG", "NAOIMPRIMIRNAOFISCAL", SW, "N", "Não imprimir comprovante Não Fiscal"},
    {P, "CONFIG", "NAOLERETQ", SW, "N", "Não Usar Etiqueta"},
    // [CONFIG] values.
    {P, "CONFIG", "ATIVIDADE", IN, "1", "Ramo da Empresa"},
    {P, "CONFIG", "PAGINACAO", IN, "0", "Página de Código"},
    {P, "CONFIG", "TEMPO", TX, "00:05:00", "Tempo"},
    {P, "CONFIG", "VIAS", TX, "", "Vias de Vale"},
    {P, "CONFIG", "VIASCARTEIRA", TX, "2", "Vias de Carteira"},
    {P, "CONFIG", "VIASCARTAO", TX, "2", "Vias de Cartão"},
    {P, "CONFIG", "VIASCUPOM", TX, "1", "Vias de Cupom"},
    {P, "CONFIG", "INTVIAS", TX, "3", "Intervalo Entre Vias"},
    {P, "CONFIG", "INTERVALO", TX, "100", "Intervalo Após Cupom"},
    {P, "CONFIG", "DESCONTO", DE, "0", "% Desc. Automático"},
    {P, "CONFIG", "VALORCUPOM", DE, "0", "Valor do Cupom"},
    {P, "CONFIG", "TIPOBARRA", TX, "P", "Calculo por"},
    {P, "CONFIG", "POSI_CODIGO", IN, "0", "Início Produto"},
    {P, "CONFIG", "POSF_CODIGO", IN, "0", "Final Produto"},
    {P, "CONFIG", "POSI_PESO", IN, "0", "Inicial Valor"},
    {P, "CONFIG", "POSF_PESO", IN, "0", "Final Valor"},
    {P, "CONFIG", "DECIMAL_PESO", IN, "0", "Casas decimais"},
    // [CONFIG] keys set by hand.
    {P, "CONFIG", "CUPOMMANIA", SW, "N", nullptr},
    {P, "CONFIG", "MINASLEGAL", SW, "N", nullptr},
    {P, "CONFIG", "PARAIBALEGAL", SW, "N", nullptr},
    {P, "CONFIG", "NOTADF", SW, "N", nullptr},
    {P, "CONFIG", "NOTADFC", SW, "N", nullptr},
    {P, "CONFIG", "VALIDAENCERRANTE", SW, "N", nullptr},
    {P, "CONFIG", "NAOENCERRANTE", SW, "N", nullptr},
    {P, "CONFIG", "PERFIL", TX, "", nullptr},
    // the station's own serial, written by kv-station init
    {P, "CONFIG", "SERIAL", TX, "", nullptr},
    {P, "CONFIG", "DEPOSITOPDV", TX, "0", nullptr},
    // Other sections.
    {P, "MODO", "ONLINE", SW, "N", nullptr},
    {P, "CARTEIRA", "ATIVO", SW, "N", "Ativar"},
    {P, "CARTEIRA", "NOMEPDV", TX, "", "Nome do PDV"},
    {P, "CARTEIRA", "SHICLITOKEN", SG, "", "Shipay Client Token"},
    {P, "CARTEIRA", "CERTPIX", TX, "", "Caminho Certificado:"},
    {P, "CARTEIRA", "SCERTPIX", SG, "", "Senha Certificado:"},
    {P, "CARTEIRA", "CERTTIPO", IN, "1", "Tipo Certificado BB"},
    {P, "CARTEIRA", "URLCALLBACKPICPAY", TX, "", "URL de Notificação"},
    {P, "CARTEIRA", "URLRETORNOPICPAY", TX, "", "URL de Retorno"},
    {P, "EMAIL", "ATIVO", SW, "N", "Ativar"},
    {P, "EMAIL", "MAILP", TX, "", "Email Principal"},
    {P, "EMAIL", "MAILC", TX, "", "Cópias Para"},
};

// These rows also use a CONFIG section, but it belongs to the TEF file, so the same section name
// is looked up separately for each file. LOJA_TEF is text because its default of eight zeros would
// shrink to 0 as an integer.
const std::vector<TChave> kTef = {
    {T, "TEF", "DIAL", SW, "N", "TEF Dial"},
    {T, "TEF", "TICKETCAR", SW, "N", "Ticket Card"},
    {T, "TEF", "PETROCARD", SW, "N", "Petrocard"},
    {T, "TEF", "GOODCARD", SW, "N", "Goodcard"},
    {T, "TEF", "DISCADO", SW, "N", "Discado"},
    {T, "TEF", "SITEFD", SW, "N", "SiTEF D"},
    {T, "TEF", "SITEF", SW, "N", "SiTEF"},
    {T, "TEF", "PINTEF", SW, "N", "PinTEF"},
    {T, "TEF", "PGW", SW, "N", "PayGoWeb"},
    {T, "TEF", "PG", SW, "N", "PayGo"},
    {T, "CONFIG", "LOJA_TEF", TX, "00000000", "Código Loja"},
    {T, "CONFIG", "SERVIDOR_TEF", TX, "", "Servidor/IP"},
    {T, "CONFIG", "TERMINAL_TEF", TX, "", "Terminal ou PDC"},
    {T, "CONFIG", "CANAL_TEF", TX, "", "Número Canal"},
    {T, "CONFIG", "MODO_TEF", TX, "0", "Modo PINTEF"},
    {T, "CONFIG", "OPERADOR_TEF", TX, "", "Operador"},
    {T, "CONFIG", "SLEEP_TEF", TX, "250", "Espera Sleep"},
    {T, "CONFIG", "ESPERASTS_TEF", TX, "7", "Espera STS"},
    {T, "CONFIG", "PORTAPINPAD", TX, "", "Porta PinPad"},
    {T, "CONFIG", "TEXTOPINPAD", TX, "", "Texto PinPad"},
    {T, "CONFIG", "CAMINHO_TEF", TX, "c:\\TEF_DIAL", "Caminho Req/Resp"},
    {T, "CONFIG", "GP_TEFDIAL", TX, "C:\\TEF_DIAL\\tef_dial.exe", "GP TEF Dial"},
    {T, "CONFIG", "AtivaGPAuto", SW, "N", "Auto Ativa GP"},
};

} // namespace

TArquivoEstacao::TArquivoEstacao(Arquivo arquivo, const QString& pasta)
    : arquivo_(arquivo)
{
    // The station folder is taken when the object is built. Changing it later doesn't move an
    // object that already exists.
    const QString dir = pasta.isEmpty() ? kv::stationFolder() : pasta;
    ini_ = std::make_unique<kv::IniFile>(QDir(dir).filePath(NomeArquivo(arquivo)));
}

TArquivoEstacao::TArquivoEstacao(Arquivo arquivo, const QString& pasta, const QString& nomeArquivo)
    : arquivo_(arquivo)
{
    const QString dir = pasta.isEmpty() ? kv::stationFolder() : pasta;
    // An empty name selects the standard one. Another name changes just the file: the permitted
    // keys still follow arquivo. QDir::filePath returns an absolute name unchanged, in which case
    // the folder isn't used.
    ini_ = std::make_unique<kv::IniFile>(QDir(dir).filePath(nomeArquivo.isEmpty() ? NomeArquivo(arquivo) : nomeArquivo));
}

// Defined here, where kv::IniFile is a complete type, as the unique_ptr needs in order to delete
// it.
TArquivoEstacao::~TArquivoEstacao() = default;

QString TArquivoEstacao::NomeArquivo(Arquivo a)
{
    // Whatever isn't Params counts as the TEF file, here and in Chaves. A third kind of file would
    // need both changed.
    return a == Arquivo::Params ? QStringLiteral("params.ini") : QStringLiteral("TEF.ini");
}

QString TArquivoEstacao::Caminho() const { return ini_->fileName(); }

const std::vector<TChave>& TArquivoEstacao::Chaves(Arquivo a) { return a == Arquivo::Params ? kParams : kTef; }

// Section and key must both match, ignoring case, so ativagpauto finds AtivaGPAuto. The pointer
// leads into a constant table and stays valid while the program runs. An unknown key gives nullptr
// here, whereas chave throws.
const TChave* TArquivoEstacao::Procurar(Arquivo a, const QString& secao, const QString& nome)
{
    for (const TChave& c : Chaves(a))
        if (secao.compare(QLatin1String(c.secao), Qt::CaseInsensitive) == 0 &&
            nome.compare(QLatin1String(c.nome), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const TChave& TArquivoEstacao::chave(const QString& secao, const QString& nome) const
{
    const TChave* c = Procurar(arquivo_, secao, nome);
    // Asking for an unlisted key is a mistake in the calling code, so it raises a logic_error and
    // not the EGravacaoConfig of a failed write.
    if (!c)
        throw std::logic_error(("chave fora do formato: " + NomeArquivo(arquivo_) + " [" + secao + "] " + nome)
                                   .toStdString());
    return *c;
}

bool TArquivoEstacao::Ligado(const QString& secao, const QString& nome) const
{
    // Called for its check alone; the row it returns isn't needed. The switch default below is a
    // fixed N, so the default column of the row has no effect on this getter.
    chave(secao, nome);
    // The comparison is exact: a lower-case s or a 1 counts as off.
    return ini_->readString(secao, nome, QStringLiteral("N")) == QLatin1String("S");
}

QString TArquivoEstacao::Texto(const QString& secao, const QString& nome) const
{
    return ini_->readString(secao, nome, QString::fromUtf8(chave(secao, nome).padrao));
}

// The caller's default replaces the one in the table, but the key must still be listed.
QString TArquivoEstacao::Texto(const QString& secao, const QString& nome, const QString& padrao) const
{
    chave(secao, nome);
    return ini_->readString(secao, nome, padrao);
}

int TArquivoEstacao::Inteiro(const QString& secao, const QString& nome) const
{
    // The table default is text, and toInt gives 0 when it isn't a whole number. ATIVIDADE has "1"
    // and so defaults to 1, while an empty default becomes 0.
    return Inteiro(secao, nome, QString::fromUtf8(chave(secao, nome).padrao).toInt());
}

int TArquivoEstacao::Inteiro(const QString& secao, const QString& nome, int padrao) const
{
    chave(secao, nome);
    return ini_->readInteger(secao, nome, padrao);
}

double TArquivoEstacao::Decimal(const QString& secao, const QString& nome) const
{
    // The table default is parsed with the same Brazilian number rules as the file's value, so a
    // default with decimals has to be written in that form.
    const double padrao = kv::strToFloatBrDef(QString::fromUtf8(chave(secao, nome).padrao), 0);
    const QString t = ini_->readString(secao, nome);
    // A blank entry takes the default here, whatever the parser would make of blank text. Text
    // that isn't a number gets the same default through the second argument below.
    if (t.trimmed().isEmpty())
        return padrao;
    return kv::strToFloatBrDef(t, padrao);
}

// An empty result has two meanings: no secret is stored, or the stored one couldn't be deciphered.
// A caller that must tell them apart passes ilegivel, which is true in the second case.
QString TArquivoEstacao::Segredo(const QString& secao, const QString& nome, bool* ilegivel) const
{
    // Cleared first, so a value left over from an earlier call can't be taken for this one's
    // result.
    if (ilegivel)
        *ilegivel = false;
    // The table default is treated as ciphertext too, so a secret's row must have an empty default
    // or one already enciphered.
    const QString cifrado = ini_->readString(secao, nome, QString::fromUtf8(chave(secao, nome).padrao));
    if (cifrado.isEmpty())
        return {};
    try {
        return TExec::Crypt(QStringLiteral("D"), cifrado);
    } catch (const EConvertError&) {
        if (ilegivel)
            *ilegivel = true;
        return {};
    }
}

// The key is checked before the file is touched. A failed write throws, so a setter that returns
// has had its write accepted. The message names file, section and key but leaves out the value,
// which may belong to a secret.
void TArquivoEstacao::gravar(const QString& secao, const QString& nome, const QString& valor)
{
    chave(secao, nome);
    if (!ini_->writeString(secao, nome, valor))
        throw EGravacaoConfig(("Não foi possível gravar " + Caminho() + " [" + secao + "] " + nome).toStdString());
}

void TArquivoEstacao::GravarLigado(const QString& secao, const QString& nome, bool ligado)
{
    gravar(secao, nome, ligado ? QStringLiteral("S") : QStringLiteral("N"));
}

void TArquivoEstacao::GravarTexto(const QString& secao, const QString& nome, const QString& valor)
{
    gravar(secao, nome, valor);
}

void TArquivoEstacao::GravarInteiro(const QString& secao, const QString& nome, int valor)
{
    // QString::number ignores the locale, so no thousands separators get into the file: 1500 is
    // written as 1500.
    gravar(secao, nome, QString::number(valor));
}

void TArquivoEstacao::GravarDecimal(const QString& secao, const QString& nome, double valor)
{
    // Writes the Brazilian number form that Decimal reads back.
    gravar(secao, nome, kv::floatToStrBr(valor));
}

void TArquivoEstacao::GravarSegredo(const QString& secao, const QString& nome, const QString& valor)
{
    // An empty secret is stored as empty text and not enciphered, so Segredo recognizes it as
    // absent without deciphering anything.
    gravar(secao, nome, valor.isEmpty() ? QString() : TExec::Crypt(QStringLiteral("C"), valor));
}

// Values aren't cached in this class, so getters called after the reload work from the reread
// file.
void TArquivoEstacao::Recarregar() { ini_->reload(); }

} // namespace kv::config
