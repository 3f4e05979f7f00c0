/*
 * Builds a demonstration store for a point-of-sale station: a company, its register, users,
 * products, customers, a fuel forecourt, a drug list and two open orders. The number helpers
 * compute the check digits, so barcodes and tax numbers hold up arithmetically. fillDemoStore runs
 * the fill functions in one transaction and in a fixed order, because later ones read rows or rely
 * on product ids written by earlier ones. Two entry points prepare empty databases for it, one
 * with SQLite files in a folder, the other with PostgreSQL databases, and writeDemoStationSettings
 * adds the matching station settings. Failures while building a store are thrown as
 * DemoStoreError, while the settings step reports through its return value.
 */
#include "db/DemoStore.h"

#include "db/StoreSchema.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cmath>

namespace kv::storedb {

using kv::db::Connection;
using kv::db::Params;

// The one serial of the demo register. fillStation writes it to both CHAVES and ECF, so the two
// rows agree as long as both take it from here.
QString demoStationSerial() { return QStringLiteral("KV0001"); }

namespace {

// An empty string returns false, although the loop finds nothing wrong in it.
bool allDigits(const QString& s)
{
    for (QChar ch : s)
        if (!ch.isDigit())
            return false;
    return !s.isEmpty();
}

// Guards the number builders below, which index fixed positions and would read past the end of a
// shorter string. The length is checked first, then the characters; what names the kind of number
// in the error text.
void needDigits(const QString& s, int n, const char* what)
{
    if (s.size() != n || !allDigits(s))
        throw DemoStoreError(std::string(what) + ": " + std::to_string(n) + " digits expected");
}

// Expects a character already accepted by needDigits; digitValue returns -1 for a non-digit, which
// would silently spoil a sum.
int digit(const QString& s, int i) { return s.at(i).digitValue(); }

// Modulo 11 with weights cycling 2..9 from the right; remainder below 2 gives 0.
int mod11Cycle(const QString& s)
{
    // For 457812300001 the products from the right add up to 125; 125 % 11 is 4, so the result is
    // 11 - 4 = 7.
    int sum = 0;
    int w = 2;
    for (int i = s.size() - 1; i >= 0; --i) {
        sum += digit(s, i) * w;
        // After weight 9 the cycle restarts at 2, so the ninth digit from the right gets 2 again.
        w = w == 9 ? 2 : w + 1;
    }
    const int r = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0.
    return r < 2 ? 0 : 11 - r;
}

} // namespace

// Appends the check digit that brings the weighted sum up to a multiple of ten. For 789835700001
// the sum is 92, the digit is 8 and the result is 7898357000018.
QString completeEan13(const QString& first12)
{
    needDigits(first12, 12, "EAN-13");
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digit(first12, i) * (i % 2 == 0 ? 1 : 3);
    // The outer % 10 handles a sum that is already a multiple of ten: 10 - 0 would otherwise
    // append the two characters 10.
    return first12 + QString::number((10 - sum % 10) % 10);
}

// Appends two check digits, the second computed over the nine digits plus the first one. For
// 123456789 the first sum is 210, remainder 1, digit 0; the second is 255, remainder 2, digit 9,
// giving 12345678909.
QString completeCpf(const QString& first9)
{
    needDigits(first9, 9, "CPF");
    QString s = first9;
    for (int round = 0; round < 2; ++round) {
        int sum = 0;
        // Taken from the current length, so the second round starts one weight higher by itself;
        // the last digit has weight 2 in both rounds.
        const int top = s.size() + 1; // weights 10..2, then 11..2
        for (int i = 0; i < s.size(); ++i)
            sum += digit(s, i) * (top - i);
        const int r = sum % 11;
        s += QString::number(r < 2 ? 0 : 11 - r);
    }
    return s;
}

// Both check digits use the same cycling weights; the second call must come after the first digit
// is appended, because it covers that digit too. 457812300001 gets 7, then 3 (sum 162, remainder
// 8), giving 45781230000173.
QString completeCnpj(const QString& first12)
{
    needDigits(first12, 12, "CNPJ");
    QString s = first12;
    s += QString::number(mod11Cycle(s));
    s += QString::number(mod11Cycle(s));
    return s;
}

// Builds a twelve-digit São Paulo state registration. The check digits stand at positions 9 and
// 12, so the caller supplies the two digits between them separately.
QString completeIeSp(const QString& first8, const QString& digits10and11)
{
    needDigits(first8, 8, "IE");
    needDigits(digits10and11, 2, "IE");
    static const int w1[8] = {1, 3, 4, 5, 6, 7, 8, 10};
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += digit(first8, i) * w1[i];
    // The remainder itself is the digit here, and a remainder of 10 becomes 0. For 11022033 the
    // sum is 80 and the digit 3; with 04 the string becomes 11022033304.
    QString s = first8 + QString::number(sum % 11 % 10) + digits10and11;
    static const int w2[11] = {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += digit(s, i) * w2[i];
    // The second sum covers all eleven digits, including the first check digit. In the example it
    // is 92, remainder 4, so the whole number is 110220333044.
    return s + QString::number(sum % 11 % 10);
}

namespace {

// One INSERT from a map of column -> value; column names come from this file.
void insert(Connection& c, const QString& table, const Params& row)
{
    // Both lists are filled in the same pass over the map, so each column stands opposite its own
    // placeholder whatever order the map yields.
    QStringList cols, params;
    for (auto it = row.begin(); it != row.end(); ++it) {
        cols << it.key();
        params << QLatin1Char(':') + it.key();
    }
    // Only the table and column names are put into the SQL text; the values travel as bound
    // parameters named after their columns. The three-argument form of arg replaces all markers in
    // one pass, so a percent sign in an inserted piece is not taken for a marker.
    c.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))),
           row);
}

// Id of the single company row. It is the ID_CONTRIBUINTE or ID_LOJA of the rows that belong to a
// company, so it must match the CONTRIBUINTE row written by fillCompany.
constexpr int kEmpresa = 1;

// Holds just a name and a sale price; fillProducts derives the id, barcode, wholesale price, cost
// and stock from the position in the catalogue and the price.
struct ProductLine {
    const char* name;
    double price;
};

// One product group together with the tax data and unit shared by all its items. An item that
// needs another unit or tax treatment therefore needs its own group or a separate insert, as the
// sliced cheese in fillProducts has.
struct Category {
    // Used as the key in both GRUPOSGERAL and GRUPOS. 11, 12 and 20 are left out of the catalogue
    // because fillProducts and fillDrugList insert them for clothing, fuels and medicines.
    int group;
    const char* groupName;
    const char* ncm;
    const char* unit;
    const char* stb;   // tax situation: T taxed, F substitution, I exempt, N not taxed
    double aliq;
    std::vector<ProductLine> items;
};

// Order matters: product ids and barcodes are counted up along this list. The 25 groceries come
// first and get ids 1 to 25, which the special price table (ids 1 to 10) and the touch buttons and
// orders (ids 1 to 12) rely on. The 195 items must also stay well below id 1001, where the fuels
// begin.
std::vector<Category> catalogue()
{
    return {
        {1, "MERCEARIA", "10063021", "UN", "T", 7.0,
         {{"ARROZ BRANCO TIPO 1 5KG", 27.90}, {"ARROZ INTEGRAL 1KG", 8.49}, {"FEIJÃO CARIOCA 1KG", 8.99},
          {"FEIJÃO PRETO 1KG", 9.49}, {"AÇÚCAR REFINADO 1KG", 4.79}, {"AÇÚCAR CRISTAL 5KG", 21.90},
          {"CAFÉ TORRADO E MOÍDO 500G", 18.90}, {"CAFÉ EXTRAFORTE 250G", 10.49}, {"FARINHA DE TRIGO 1KG", 5.99},
          {"FARINHA DE MANDIOCA 500G", 6.29}, {"FUBÁ MIMOSO 1KG", 4.49}, {"MACARRÃO ESPAGUETE 500G", 4.99},
          {"MACARRÃO PARAFUSO 500G", 4.99}, {"MACARRÃO INSTANTÂNEO 85G", 1.99}, {"ÓLEO DE SOJA 900ML", 7.49},
          {"AZEITE DE OLIVA EXTRAVIRGEM 500ML", 34.90}, {"SAL REFINADO 1KG", 2.49}, {"MOLHO DE TOMATE 340G", 3.29},
          {"EXTRATO DE TOMATE 190G", 3.89}, {"MILHO VERDE EM CONSERVA 170G", 3.99}, {"ERVILHA EM CONSERVA 170G", 3.79},
          {"SARDINHA EM ÓLEO 125G", 6.49}, {"ATUM RALADO 170G", 9.90}, {"MAIONESE 500G", 9.49},
          {"CATCHUP 400G", 7.99}}},
        {2, "BEBIDAS", "22021000", "UN", "F", 0.0,
         {{"REFRIGERANTE COLA 2L", 9.99}, {"REFRIGERANTE GUARANÁ 2L", 8.49}, {"REFRIGERANTE LARANJA 2L", 7.99},
          {"REFRIGERANTE COLA LATA 350ML", 4.49}, {"REFRIGERANTE GUARANÁ LATA 350ML", 3.99},
          {"ÁGUA MINERAL SEM GÁS 500ML", 2.49}, {"ÁGUA MINERAL COM GÁS 500ML", 2.99}, {"ÁGUA MINERAL 1,5L", 3.99},
          {"SUCO DE LARANJA INTEGRAL 1L", 11.90}, {"SUCO DE UVA INTEGRAL 1L", 14.90}, {"NÉCTAR DE PÊSSEGO 1L", 6.99},
          {"CHÁ GELADO LIMÃO 1,5L", 7.49}, {"ENERGÉTICO LATA 250ML", 8.99}, {"ISOTÔNICO LIMÃO 500ML", 5.99},
          {"CERVEJA PILSEN LATA 350ML", 3.79}, {"CERVEJA PILSEN LONG NECK 355ML", 5.49},
          {"CERVEJA PURO MALTE LATA 350ML", 4.59}, {"VINHO TINTO SECO 750ML", 39.90},
          {"ÁGUA DE COCO 1L", 9.90}, {"LEITE DE SOJA 1L", 6.99}}},
        {3, "LATICÍNIOS", "04012010", "UN", "I", 0.0,
         {{"LEITE UHT INTEGRAL 1L", 5.29}, {"LEITE UHT DESNATADO 1L", 5.49}, {"LEITE EM PÓ INTEGRAL 400G", 17.90},
          {"IOGURTE NATURAL 170G", 3.49}, {"IOGURTE MORANGO 1L", 9.99}, {"BEBIDA LÁCTEA CHOCOLATE 200ML", 2.99},
          {"MANTEIGA COM SAL 200G", 12.90}, {"MARGARINA COM SAL 500G", 8.49}, {"REQUEIJÃO CREMOSO 200G", 8.79},
          {"CREME DE LEITE 200G", 3.99}, {"LEITE CONDENSADO 395G", 6.99}, {"QUEIJO PARMESÃO RALADO 50G", 5.99},
          {"QUEIJO MINAS FRESCAL 500G", 19.90}, {"QUEIJO PRATO FATIADO 150G", 10.90}, {"CREAM CHEESE 150G", 9.49}}},
        {4, "HIGIENE", "33061000", "UN", "T", 18.0,
         {{"CREME DENTAL 90G", 4.99}, {"ESCOVA DENTAL MACIA", 6.49}, {"FIO DENTAL 50M", 7.90},
          {"ENXAGUANTE BUCAL 500ML", 19.90}, {"SABONETE EM BARRA 90G", 2.49}, {"SABONETE LÍQUIDO 250ML", 9.99},
          {"XAMPU CABELOS NORMAIS 350ML", 15.90}, {"CONDICIONADOR 350ML", 16.90}, {"DESODORANTE AEROSSOL 150ML", 14.90},
          {"DESODORANTE ROLL-ON 50ML", 10.90}, {"PAPEL HIGIÊNICO FOLHA DUPLA 12 ROLOS", 22.90},
          {"LENÇO UMEDECIDO 50 UN", 9.90}, {"ABSORVENTE COM ABAS 8 UN", 5.99}, {"APARELHO DE BARBEAR 2 UN", 11.90},
          {"ALGODÃO HIDRÓFILO 50G", 4.49}, {"HASTES FLEXÍVEIS 75 UN", 3.99}, {"PROTETOR SOLAR FPS 50 120ML", 49.90},
          {"HIDRATANTE CORPORAL 200ML", 17.90}, {"FRALDA INFANTIL M 30 UN", 49.90}, {"CURATIVO ADESIVO 10 UN", 6.99}}},
        {5, "LIMPEZA", "34022000", "UN", "T", 18.0,
         {{"DETERGENTE LÍQUIDO 500ML", 2.79}, {"SABÃO EM PÓ 1KG", 14.90}, {"SABÃO LÍQUIDO 3L", 39.90},
          {"AMACIANTE 2L", 15.90}, {"ÁGUA SANITÁRIA 2L", 6.49}, {"DESINFETANTE LAVANDA 2L", 9.99},
          {"LIMPADOR MULTIUSO 500ML", 5.49}, {"ESPONJA DUPLA FACE 3 UN", 4.99}, {"PALHA DE AÇO 8 UN", 3.49},
          {"SACO DE LIXO 50L 10 UN", 7.99}, {"LUSTRA MÓVEIS 200ML", 8.49}, {"ÁLCOOL LÍQUIDO 70% 1L", 8.99},
          {"PANO DE CHÃO", 6.99}, {"INSETICIDA AEROSSOL 300ML", 16.90}, {"LIMPA VIDROS 500ML", 7.49}}},
        {6, "PADARIA E MATINAIS", "19052090", "UN", "T", 7.0,
         {{"PÃO DE FORMA TRADICIONAL 500G", 8.99}, {"PÃO DE FORMA INTEGRAL 500G", 10.49}, {"BISNAGUINHA 300G", 7.99},
          {"TORRADA TRADICIONAL 160G", 5.49}, {"BISCOITO CREAM CRACKER 200G", 4.29}, {"BISCOITO MAISENA 200G", 3.99},
          {"BISCOITO RECHEADO CHOCOLATE 130G", 2.99}, {"BOLO PRONTO LARANJA 250G", 8.49}, {"CEREAL MATINAL 300G", 14.90},
          {"AVEIA EM FLOCOS 200G", 5.49}, {"ACHOCOLATADO EM PÓ 400G", 9.49}, {"GELEIA DE MORANGO 230G", 11.90},
          {"MEL 280G", 18.90}, {"GRANOLA 800G", 24.90}, {"PANETONE 400G", 19.90}}},
        {7, "DOCES E SNACKS", "18063210", "UN", "T", 18.0,
         {{"CHOCOLATE AO LEITE 90G", 6.99}, {"CHOCOLATE MEIO AMARGO 90G", 7.49}, {"BOMBOM SORTIDO 250G", 14.90},
          {"BALA DE GOMA 100G", 4.49}, {"CHICLETE HORTELÃ 8 UN", 2.49}, {"PIRULITO 10 UN", 5.99},
          {"BATATA FRITA ONDULADA 80G", 8.99}, {"SALGADINHO DE MILHO 100G", 6.49}, {"AMENDOIM JAPONÊS 150G", 5.99},
          {"PIPOCA DE MICRO-ONDAS 100G", 3.49}, {"PAÇOCA 20 UN", 9.99}, {"BARRA DE CEREAL 3 UN", 6.49},
          {"WAFER CHOCOLATE 140G", 3.99}, {"DOCE DE LEITE 400G", 10.90}, {"GOIABADA 300G", 5.99}}},
        {8, "CONVENIÊNCIA AUTOMOTIVA", "27101932", "UN", "F", 0.0,
         {{"ÓLEO LUBRIFICANTE 5W30 1L", 42.90}, {"ÓLEO LUBRIFICANTE 15W40 1L", 29.90}, {"ADITIVO PARA RADIADOR 1L", 24.90},
          {"FLUIDO DE FREIO 500ML", 22.90}, {"ÁGUA DESMINERALIZADA 1L", 6.90}, {"LIMPA PARA-BRISA 500ML", 9.90},
          {"ARLA 32 20L", 79.90}, {"PALHETA LIMPADOR 20 POL", 34.90}, {"AROMATIZANTE AUTOMOTIVO", 12.90},
          {"FLANELA AMARELA", 4.90}, {"CERA AUTOMOTIVA 200G", 27.90}, {"SILICONE GEL 100G", 15.90},
          {"LÂMPADA H4 12V", 29.90}, {"FUSÍVEL LÂMINA 10A 5 UN", 8.90}, {"CALIBRADOR DE PNEUS", 39.90}}},
        {9, "HORTIFRÚTI E FRIOS", "07031019", "KG", "I", 0.0,
         {{"CEBOLA KG", 5.49}, {"BATATA KG", 6.29}, {"TOMATE KG", 8.99}, {"BANANA PRATA KG", 6.99},
          {"MAÇÃ GALA KG", 11.90}, {"LARANJA PERA KG", 4.99}, {"LIMÃO TAHITI KG", 5.99}, {"ALHO KG", 29.90},
          {"CENOURA KG", 4.79}, {"MAMÃO FORMOSA KG", 7.49}}},
        {10, "UTILIDADES", "39241000", "UN", "T", 18.0,
         {{"COPO DESCARTÁVEL 200ML 100 UN", 6.99}, {"PRATO DESCARTÁVEL 10 UN", 4.99}, {"GUARDANAPO 50 UN", 3.49},
          {"PAPEL ALUMÍNIO 30CM X 7,5M", 7.99}, {"FILME PVC 28CM X 15M", 6.49}, {"PILHA ALCALINA AA 2 UN", 12.90},
          {"PILHA ALCALINA AAA 2 UN", 12.90}, {"ISQUEIRO", 5.99}, {"FÓSFORO 10 CAIXAS", 4.49},
          {"CARVÃO VEGETAL 3KG", 19.90}, {"GELO EM CUBOS 5KG", 14.90}, {"VELA BRANCA 8 UN", 7.99},
          {"LÂMPADA LED 9W", 12.90}, {"FITA ADESIVA 45MM", 8.49}, {"CANETA ESFEROGRÁFICA AZUL", 2.49}}},
        {13, "FRIOS E CONGELADOS", "16010000", "UN", "T", 12.0,
         {{"PRESUNTO COZIDO FATIADO 200G", 8.99}, {"MORTADELA FATIADA 200G", 5.49}, {"SALSICHA HOT DOG 500G", 9.90},
          {"LINGUIÇA TOSCANA 1KG", 24.90}, {"PEITO DE PERU DEFUMADO 100G", 9.49}, {"SALAME ITALIANO 100G", 14.90},
          {"HAMBÚRGUER BOVINO 672G", 22.90}, {"NUGGETS DE FRANGO 300G", 13.90}, {"PIZZA MUÇARELA 460G", 19.90},
          {"LASANHA BOLONHESA 600G", 18.90}, {"PÃO DE QUEIJO 400G", 14.90}, {"BATATA PALITO CONGELADA 1KG", 17.90},
          {"SORVETE CREME 1,5L", 24.90}, {"PICOLÉ DE CHOCOLATE", 6.50}, {"POLPA DE FRUTA MARACUJÁ 400G", 8.90}}},
        {14, "PET SHOP", "23091000", "UN", "T", 18.0,
         {{"RAÇÃO CÃES ADULTOS 1KG", 19.90}, {"RAÇÃO CÃES FILHOTES 1KG", 22.90}, {"RAÇÃO GATOS ADULTOS 1KG", 24.90},
          {"SACHÊ GATOS CARNE 85G", 3.49}, {"SACHÊ CÃES FRANGO 100G", 3.29}, {"PETISCO CÃES BIFINHO 65G", 7.90},
          {"AREIA HIGIÊNICA GATOS 4KG", 16.90}, {"TAPETE HIGIÊNICO 7 UN", 19.90}, {"OSSO NÓ 12CM", 9.90},
          {"XAMPU PET 500ML", 21.90}, {"COLEIRA AJUSTÁVEL M", 24.90}, {"BRINQUEDO BOLINHA", 9.90},
          {"COMEDOURO PLÁSTICO", 12.90}, {"RAÇÃO PÁSSAROS 500G", 8.90}, {"ANTIPULGAS COLEIRA", 49.90}}},
    };
}

// The ids are fixed instead of counted, so that tanks, nozzles, fuelings and the fleet price table
// can name a fuel directly.
struct Fuel {
    int id;
    const char* name;
    double price;
    double cost;
    const char* ncm;
};

// Single source of the fuel prices: the product rows, the fleet prices and the waiting fuelings
// all read them here, so a change stays consistent among them.
const Fuel kFuels[] = {
    {1001, "GASOLINA COMUM", 5.899, 5.210, "27101259"},
    {1002, "GASOLINA ADITIVADA", 6.099, 5.360, "27101259"},
    {1003, "ETANOL HIDRATADO", 3.999, 3.410, "22071090"},
    {1004, "ÓLEO DIESEL S10", 6.199, 5.530, "27101921"},
};

// Must run first, because fillStation reads the CNPJ and IE back from the company row written
// here.
void fillCompany(Connection& c)
{
    // Kept in a variable because the same number is also stored as the Pix key below.
    const QString cnpj = completeCnpj(QStringLiteral("457812300001"));
    insert(c, QStringLiteral("CONTRIBUINTE"),
           {{"ID", kEmpresa},
            {"CNPJ", cnpj},
            {"RAZAOSOCIAL", S("KORVI DEMONSTRAÇÃO COMÉRCIO DE COMBUSTÍVEIS E CONVENIÊNCIA LTDA")},
            {"NOMEFANTASIA", S("POSTO E MERCADO KORVI")},
            {"IE", completeIeSp(QStringLiteral("11022033"), QStringLiteral("04"))},
            {"ISENTO_IE", "N"},
            {"IM", "1234567"},
            {"CNAE", "4731800"},
            {"ENDERECO", S("AVENIDA DAS ACÁCIAS")},
            {"NUMERO", "1500"},
            {"COMPLEMENTO", "LOJA 1"},
            {"BAIRRO", S("JARDIM SÃO JOÃO")},
            {"CODMUN", 3550308},
            {"CIDADE", S("SÃO PAULO")},
            {"UF", "SP"},
            {"CEP", "04567000"},
            {"FONE1", "1133334444"},
            {"FONE2", "11988887777"},
            {"EMAIL", "contato@korvi-demo.com.br"},
            {"RESPONSAVEL", S("MARIA APARECIDA DOS SANTOS")},
            {"RAMO", 2},
            {"TIPO_RESTAURANTE", "MESA"},
            {"JUROS", 2.0},
            {"MULTA", 2.0},
            {"TIPO_JUROS", "P"},
            {"DIAS", 5},
            {"FLAG_DEVEDOR", "S"},
            {"FLAG_LIMITE", "S"},
            {"REGIME", 1},
            {"CSOSN", "102"},
            {"SEQ_NFCE", 0},
            {"SERIE_NFCE", 1},
            {"SEQ_CUPOM", 0},
            {"SEQ_PEDIDO", 0},
            {"PIX_TIPOPSP", 0},
            {"PIX_TIPOAMB", 0},
            {"PIX_TIPOCHAVE", 3},
            {"PIX_CHAVEPIX", cnpj},
            {"PIX_TIPOQR", 0},
            {"PIX_VERSAOAPI_BB", 0}});

    insert(c, QStringLiteral("SHOUSE"),
           {{"VERSAO", "0.1.0"}, {"LAUDO", "DEMO"}, {"NOME", "KORVI PDV"},
            {"RAZAOSOCIAL", S("KORVI SISTEMAS DE AUTOMAÇÃO LTDA")},
            {"CNPJ", completeCnpj(QStringLiteral("318456720001"))}});

    insert(c, QStringLiteral("DEPOSITO"), {{"ID", 1}, {"DESCRICAO", "LOJA"}, {"TIPO", "VENDA"}});

    // The handles are the official numeric state codes. City rows refer to them through FK_UF, so
    // 35 for SP must stay in this list.
    const QList<QPair<int, const char*>> ufs = {
        {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"}, {21, "MA"}, {22, "PI"},
        {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"}, {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"},
        {33, "RJ"}, {35, "SP"}, {41, "PR"}, {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"}};
    for (const auto& uf : ufs)
        insert(c, QStringLiteral("TUF"), {{"HANDLE", uf.first}, {"CSIGLAUF", uf.second}});

    struct City { int codmun; const char* name; };
    // Covers the municipality codes used by the company and by the customers in fillCustomers; a
    // customer in a new city needs its code added here as well.
    const City cities[] = {{3550308, "SÃO PAULO"}, {3509502, "CAMPINAS"}, {3548500, "SANTOS"},
                           {3518800, "GUARULHOS"}, {3534401, "OSASCO"}, {3547809, "SANTO ANDRÉ"},
                           {3548708, "SÃO BERNARDO DO CAMPO"}, {3543402, "RIBEIRÃO PRETO"}};
    int handle = 1;
    for (const City& city : cities) {
        // Each city goes into two tables with different keys: CIDADE carries the municipality code
        // and the state letters, tcidade a running handle and the numeric state. CODMUN is what
        // the two rows have in common.
        insert(c, QStringLiteral("CIDADE"), {{"CODMUN", city.codmun}, {"CIDADE", S(city.name)}, {"UF", "SP"}});
        insert(c, QStringLiteral("tcidade"), {{"HANDLE", handle++}, {"CNOME", S(city.name)}, {"FK_UF", 35},
                                              {"FK_PAIS", 1058}, {"CODMUN", city.codmun}});
    }
}

// Registers the payment kinds and the demo register. Needs the company row to exist, since the
// register repeats its tax numbers.
void fillStation(Connection& c)
{
    const struct { int id; const char* name; } kinds[] = {
        {1, "DINHEIRO"}, {2, "CHEQUE"}, {3, "CARTAO"}, {4, "VALE"}, {5, "CARTEIRA DIGITAL"}, {6, "NOTA CREDITO"}};
    for (const auto& k : kinds)
        insert(c, QStringLiteral("TIPOS_PAG"), {{"ID", k.id}, {"DESCRICAO", k.name}});

    const QString serial = demoStationSerial();
    insert(c, QStringLiteral("CHAVES"), {{"SERIAL", serial}});
    // Read back from the company row instead of being computed again, so the register cannot
    // differ from the company in these two numbers.
    const QVariant cnpj = c.scalar(QStringLiteral("SELECT CNPJ FROM CONTRIBUINTE WHERE ID = :ID"), {{"ID", kEmpresa}});
    const QVariant ie = c.scalar(QStringLiteral("SELECT IE FROM CONTRIBUINTE WHERE ID = :ID"), {{"ID", kEmpresa}});
    insert(c, QStringLiteral("ECF"),
           {{"SERIAL", serial}, {"DATA_SB", QDateTime(QDate(2026, 1, 5), QTime(8, 0))}, {"VERSAO_SB", "0.1.0"},
            {"MARCA", "TEXTO"}, {"MODELO", "NFC-E"}, {"TIPO", "NFC-E"}, {"ECF_CAIXA", 1}, {"ECF_LOJA", "1"},
            {"IND_DIN", "1"}, {"IND_CHEQUE", "2"}, {"IND_CARTAO", "3"}, {"IND_VALE", "4"}, {"IND_PRAZO", "6"},
            {"ID_CONTRIBUINTE", kEmpresa}, {"CNPJ", cnpj}, {"IE", ie},
            {"RAZAOSOCIAL", S("KORVI DEMONSTRAÇÃO COMÉRCIO DE COMBUSTÍVEIS E CONVENIÊNCIA LTDA")},
            {"FLAG_EXCLUSAO", "N"}, {"FLAG_SIS", "S"}});
}

// Creates access profiles, the function list, salespeople and logins, in that order: the
// permission rows and logins need the profile codes, and the cashier login refers to a
// salesperson.
void fillPeople(Connection& c)
{
    // Functions the screens register, so that profiles can be set up before
    // every screen was opened once.
    struct Fn { int tag; const char* caption; int group; bool operatorMay; };
    const Fn functions[] = {
        {1, "ReduçãoZ", 1, false}, {2, "LX - LeituraX", 1, false}, {3, "Cancelar CF", 1, true},
        {4, "Cancelar Item", 1, true}, {5, "Receber", 1, true}, {6, "Posto", 1, true},
        {12, "Abrir Turno", 1, true}, {13, "Fechar Turno", 1, true}, {14, "Aferição", 1, false},
        {15, "Venda manual por bico", 1, true}, {16, "Sangria", 1, true}, {17, "Alterar Preço", 1, false},
        {18, "Pedidos", 1, true}, {98, "Cancelar", 1, false}, {104, "Reimprimir", 1, true},
        {7, "Configurar", 2, false}, {8, "TEF", 2, false}, {9, "Formas de pagto", 2, false},
        {10, "Alíquotas", 2, false}, {11, "Usuários", 2, false}, {108, "Carteira Digital", 2, false},
        {109, "Email", 2, false}};

    // Profile 1 is the administrator profile; the identity gives it 1 on a new store.
    insert(c, QStringLiteral("PERFIL"),
           {{"DESCRICAO", "ADMINISTRADOR"}, {"AUTORIZADESCITEM", "1"}, {"AUTORIZADESCCF", "1"},
            {"AUTORIZALIMITE", "1"}, {"AUTORIZAACRESITEM", "1"}, {"AUTORIZAACRESCF", "1"},
            {"DESCONTOITEM", 100.0}, {"DESCONTOCF", 100.0}, {"VALORLIMITE", 100000.0},
            {"ACRESCIMOITEM", 100.0}, {"ACRESCIMOCF", 100.0}, {"FLAG_LIBERALIM", "N"}});
    // The cashier profile is limited where the administrator is not: discounts up to 5 instead of
    // 100, surcharges up to 10, and no authority over credit limits.
    insert(c, QStringLiteral("PERFIL"),
           {{"DESCRICAO", "OPERADOR DE CAIXA"}, {"AUTORIZADESCITEM", "1"}, {"AUTORIZADESCCF", "1"},
            {"AUTORIZALIMITE", "0"}, {"AUTORIZAACRESITEM", "1"}, {"AUTORIZAACRESCF", "1"},
            {"DESCONTOITEM", 5.0}, {"DESCONTOCF", 5.0}, {"VALORLIMITE", 0.0},
            {"ACRESCIMOITEM", 10.0}, {"ACRESCIMOCF", 10.0}, {"FLAG_LIBERALIM", "S"}});
    // The codes are assigned by the database, so they are looked up by description instead of
    // being assumed from the insert order.
    const int admin = c.scalar(QStringLiteral("SELECT CODIGO FROM PERFIL WHERE DESCRICAO = :D"),
                               {{"D", "ADMINISTRADOR"}}).toInt();
    const int oper = c.scalar(QStringLiteral("SELECT CODIGO FROM PERFIL WHERE DESCRICAO = :D"),
                              {{"D", "OPERADOR DE CAIXA"}}).toInt();
    // An identity that has already been used would give the administrator another code. Throwing
    // here keeps fillDemoStore from reaching its commit.
    if (admin != 1)
        throw DemoStoreError("the administrator profile must be profile 1; is the store new?");

    // The function row goes in before the permission row that names its tag.
    for (const Fn& f : functions) {
        insert(c, QStringLiteral("FUNCOES"), {{"TAG", f.tag}, {"DESCRICAO", S(f.caption)}, {"ID_GRUPO", f.group}});
        // Only the cashier profile gets permission rows, one for each function, with N written out
        // for the forbidden ones. All functions of group 2 are forbidden to it.
        insert(c, QStringLiteral("PERFIL_FUNCAO"),
               {{"ID_PERFIL", oper}, {"ID_FUNCAO", f.tag}, {"Ativo", f.operatorMay ? "S" : "N"}});
    }

    // A null card means the salesperson has no identification card; the password may be an empty
    // string but not null here.
    struct Seller { int id; const char* name; const char* phone; const char* password; const char* card; };
    const Seller sellers[] = {{1, "JOÃO PEREIRA DA SILVA", "11991110001", "1111", "CARTAO0001"},
                              {2, "ANA CLARA SOUZA", "11991110002", "2222", "CARTAO0002"},
                              {3, "CARLOS EDUARDO LIMA", "11991110003", "3333", "CARTAO0003"},
                              {4, "FERNANDA OLIVEIRA", "11991110004", "4444", nullptr},
                              {5, "RAFAEL MARTINS", "11991110005", "", nullptr}};
    for (const Seller& s : sellers) {
        insert(c, QStringLiteral("VENDEDOR"), {{"ID", s.id}, {"NOME", S(s.name)}, {"FONE1", s.phone},
                                               {"SENHA", s.password}, {"INATIVO", "N"}});
        insert(c, QStringLiteral("VENDEDOR_EMPRESA"), {{"ID_VENDEDOR", s.id}, {"ID_CONTRIBUINTE", kEmpresa}});
        // Sellers 4 and 5 have no card and so get no CARTAO_ID row. The cards of sellers 1 and 2
        // reappear on the waiting fuelings in fillForecourt.
        if (s.card)
            insert(c, QStringLiteral("CARTAO_ID"), {{"ID_VENDEDOR", s.id}, {"IDENTFID", s.card}});
    }

    // The login compares the typed name (upper case) and password as stored.
    insert(c, QStringLiteral("USUARIO"),
           {{"NOMEUSUARIO", "ADMIN"}, {"PASSWORD", "admin123"}, {"NOMECOMPLETO", "ADMINISTRADOR DO SISTEMA"},
            {"ID_PERFIL", admin}, {"ID_VENDEDOR", 0}, {"ADMINISTRADOR", "S"}, {"BLOQUEADO", "N"}});
    // ID_VENDEDOR 1 ties this login to the first salesperson above, whose name it repeats; the
    // administrator login has 0, which matches no seller.
    insert(c, QStringLiteral("USUARIO"),
           {{"NOMEUSUARIO", "CAIXA"}, {"PASSWORD", "caixa123"}, {"NOMECOMPLETO", S("JOÃO PEREIRA DA SILVA")},
            {"ID_PERFIL", oper}, {"ID_VENDEDOR", 1}, {"ADMINISTRADOR", "N"}, {"BLOQUEADO", "N"}});
}

// Writes the catalogue, then the products that do not fit its pattern: one with sizes, one sold by
// weight with its own tax data, and the fuels. The running id and code carry on through all of
// them, so inserting something earlier shifts the numbers that follow.
void fillProducts(Connection& c)
{
    // Runs from 1 to 195 through the catalogue, then gives 196 to the shirt and 197 to the sliced
    // cheese.
    int id = 1;
    // Separate from id because each shirt size uses up a barcode without being a product, and the
    // fuels take barcodes but have fixed ids.
    int code = 1; // item reference inside the demo maker's EAN range
    // First of two passes over the catalogue: all groups must be written before the bulk load
    // opens, as no other insert can use the connection until it is finished.
    for (const Category& cat : catalogue()) {
        insert(c, QStringLiteral("GRUPOSGERAL"), {{"ID", cat.group}, {"DESCRICAO", S(cat.groupName)}});
        insert(c, QStringLiteral("GRUPOS"), {{"CODIGO", cat.group}, {"DESCRICAO", S(cat.groupName)},
                                             {"ID_GRUPO_GERAL", cat.group}});
    }
    // The catalogue goes in as one bulk load (the groups first: the load
    // holds the connection until it ends).
    kv::db::BulkInsert products(
        c, QStringLiteral("PRODUTOS"),
        QStringLiteral("ID,EAN,NCM,DESCRICAO,UNIDADE,TIPO,VALOR_VENDA,VL_ATACADO,VALOR_CUSTO,COD_SAC,ESTOQUE,"
                       "ESTOQUE_MIN,QTD_DEPOSITO,ICMS_STB,ICMS_ALIQ,ISS_ALIQ,ICMS_IAT,ICMS_IPPT,ID_GRUPO_GERAL,"
                       "ID_GRUPO,INATIVO")
            .split(u','));
    for (const Category& cat : catalogue()) {
        for (const ProductLine& p : cat.items) {
            // Seven fixed digits plus the code padded with zeros to five make the twelve that
            // completeEan13 demands. Code 1 gives 789835700001 and, with its check digit,
            // 7898357000018. A code above 99999 would make thirteen digits and throw.
            const QString ean = completeEan13(QStringLiteral("7898357%1").arg(code++, 5, 10, QLatin1Char('0')));
            // Compares text, not pointers, since unit is a plain C string.
            const bool byWeight = QString::fromLatin1(cat.unit) == QLatin1String("KG");
            // Values are matched to the column list above by position alone, 21 of each, so a
            // change in one needs the same change in the other. Wholesale is 95 % and cost 62 % of
            // the price, rounded to cents: 8.49 gives 8.07 and 5.26. Stock is spread by id without
            // randomness, 12 to 151 for units and 40 to 55 for weighed goods; id 1 gets 12 + 37 =
            // 49.
            products.add(QVariantList{
                id, ean, cat.ncm, S(p.name), cat.unit, "0", p.price, std::round(p.price * 95.0) / 100.0,
                std::round(p.price * 62.0) / 100.0, QString::number(id),
                byWeight ? 40.0 + (id % 7) * 2.5 : double(12 + (id * 37) % 140), byWeight ? 5.0 : 6.0, 0.0, cat.stb,
                cat.aliq, 0.0, "A", "T", cat.group, cat.group, "N"});
            ++id;
        }
    }
    // Has to come before the next insert, because the load occupies the connection until this
    // call.
    products.finish();

    // A product sold by variant (TIPO 6): each size has its own barcode and
    // stock; the item entry finds a variant by its code alone, so codes are
    // unique in the store.
    const int shirt = id++;
    // This group has no GRUPOS row, so the shirt below is inserted without ID_GRUPO, unlike the
    // catalogue products.
    insert(c, QStringLiteral("GRUPOSGERAL"), {{"ID", 11}, {"DESCRICAO", S("VESTUÁRIO")}});
    insert(c, QStringLiteral("PRODUTOS"),
           {{"ID", shirt}, {"EAN", completeEan13(QStringLiteral("7898357%1").arg(code++, 5, 10, QLatin1Char('0')))},
            {"NCM", "61091000"}, {"DESCRICAO", S("CAMISETA POSTO KORVI ALGODÃO")}, {"UNIDADE", "UN"}, {"TIPO", "6"},
            {"VALOR_VENDA", 39.90}, {"VL_ATACADO", 35.90}, {"VALOR_CUSTO", 18.50}, {"COD_SAC", QString::number(shirt)},
            {"ESTOQUE", 48.0}, {"ICMS_STB", "T"}, {"ICMS_ALIQ", 18.0}, {"ISS_ALIQ", 0.0}, {"ICMS_IAT", "A"},
            {"ICMS_IPPT", "T"}, {"ID_GRUPO_GERAL", 11}, {"INATIVO", "N"}});
    // The four stocks add up to 48, the stock written on the shirt itself; keep the two in step.
    // GG has its own higher price, while the others repeat the product price.
    const struct { const char* grade; const char* name; double price; double stock; } sizes[] = {
        {"CAM-P", "TAMANHO P", 39.90, 10}, {"CAM-M", "TAMANHO M", 39.90, 15}, {"CAM-G", "TAMANHO G", 39.90, 15},
        {"CAM-GG", "TAMANHO GG", 44.90, 8}};
    for (const auto& s : sizes)
        insert(c, QStringLiteral("PRODUTOS_GRADE"),
               {{"ID_PRODUTO", shirt}, {"ID_GRADE", s.grade}, {"DESCRICAO", s.name}, {"VALOR", s.price},
                {"ESTOQUE", s.stock}, {"INATIVO", "N"},
                {"GRADE_BARRAS", completeEan13(QStringLiteral("7898357%1").arg(code++, 5, 10, QLatin1Char('0')))}});

    // Sold by weight from the deli counter (scale labels carry its code).
    const int cheese = id++;
    // Joins the dairy group 3 that the catalogue pass created, but has its own NCM and is measured
    // in KG, which that group's shared unit of UN could not express.
    insert(c, QStringLiteral("PRODUTOS"),
           {{"ID", cheese}, {"EAN", completeEan13(QStringLiteral("7898357%1").arg(code++, 5, 10, QLatin1Char('0')))},
            {"NCM", "04061010"}, {"DESCRICAO", S("QUEIJO MUÇARELA FATIADO KG")}, {"UNIDADE", "KG"}, {"TIPO", "0"},
            {"VALOR_VENDA", 49.90}, {"VL_ATACADO", 46.90}, {"VALOR_CUSTO", 31.20}, {"COD_SAC", QString::number(cheese)},
            {"ESTOQUE", 18.750}, {"ESTOQUE_MIN", 3.0}, {"ICMS_STB", "I"}, {"ICMS_ALIQ", 0.0}, {"ISS_ALIQ", 0.0},
            {"ICMS_IAT", "A"}, {"ICMS_IPPT", "T"}, {"ID_GRUPO_GERAL", 3}, {"ID_GRUPO", 3}, {"INATIVO", "N"}});

    // Fuels (TIPO 2): priced per litre with three decimals.
    insert(c, QStringLiteral("GRUPOSGERAL"), {{"ID", 12}, {"DESCRICAO", S("COMBUSTÍVEIS")}});
    // Stock is 0 on the product because the litres are recorded per tank in fillForecourt.
    for (const Fuel& f : kFuels)
        insert(c, QStringLiteral("PRODUTOS"),
               {{"ID", f.id}, {"EAN", completeEan13(QStringLiteral("7898357%1").arg(code++, 5, 10, QLatin1Char('0')))},
                {"NCM", f.ncm}, {"DESCRICAO", S(f.name)}, {"UNIDADE", "L"}, {"TIPO", "2"}, {"VALOR_VENDA", f.price},
                {"VL_ATACADO", f.price}, {"VALOR_CUSTO", f.cost}, {"COD_SAC", QString::number(f.id)},
                {"ESTOQUE", 0.0}, {"ICMS_STB", "F"}, {"ICMS_ALIQ", 0.0}, {"ISS_ALIQ", 0.0}, {"ICMS_IAT", "T"},
                {"ICMS_IPPT", "T"}, {"ID_GRUPO_GERAL", 12}, {"INATIVO", "N"}});
}

// Writes price tables, customers, a vehicle and card brands. It relies on product ids 1 to 10 and
// the fuel ids, so it runs after fillProducts.
void fillCustomers(Connection& c)
{
    insert(c, QStringLiteral("TABELA_PRECO"), {{"ID", 1}, {"DESCRICAO", "FROTA"}});
    insert(c, QStringLiteral("TABELA_PRECO"), {{"ID", 2}, {"DESCRICAO", "CLIENTE ESPECIAL 5%"}});
    // Fleet table: fixed litre prices; special table: 5 % off a few grocery items.
    for (const Fuel& f : kFuels)
        insert(c, QStringLiteral("TABELA_PRECO_PROD"),
               {{"ID_TABELA", 1}, {"ID_PRODUTO", f.id}, {"VALOR", std::round((f.price - 0.15) * 1000.0) / 1000.0},
                {"TIPO", "P"}, {"PERCENTUAL", 0.0}, {"ID_CONTRIBUINTE", kEmpresa}});
    // These rows work the other way round from the fleet rows: VALOR stays 0 and the discount is
    // in PERCENTUAL, with TIPO D instead of P. Ids 1 to 10 are groceries only because that group
    // leads the catalogue.
    for (int p = 1; p <= 10; ++p)
        insert(c, QStringLiteral("TABELA_PRECO_PROD"),
               {{"ID_TABELA", 2}, {"ID_PRODUTO", p}, {"VALOR", 0.0}, {"TIPO", "D"}, {"PERCENTUAL", 5.0},
                {"ID_CONTRIBUINTE", kEmpresa}});

    // doc is a QString because its check digits are computed while the array is built; table
    // refers to TABELA_PRECO, with 0 matching neither of the two tables.
    struct Customer {
        int id; const char* name; const char* fantasy; QString doc; const char* street; const char* number;
        const char* district; const char* city; int codmun; const char* cep; double limit; int table; int kind;
        const char* instpag;
    };
    const Customer customers[] = {
        {1, "MARIANA COSTA FERREIRA", "", completeCpf("123456789"), "RUA DOS IPÊS", "45", "VILA MARIANA",
         "SÃO PAULO", 3550308, "04012001", 800.00, 0, 1, "N"},
        {2, "PEDRO HENRIQUE ALVES", "", completeCpf("987654321"), "RUA AUGUSTA", "1200", "CONSOLAÇÃO",
         "SÃO PAULO", 3550308, "01305100", 1500.00, 2, 1, "N"},
        {3, "LUCIANA RIBEIRO GOMES", "", completeCpf("246813579"), "AVENIDA BRASIL", "300", "CENTRO",
         "CAMPINAS", 3509502, "13010000", 500.00, 0, 1, "N"},
        {4, "JOSÉ ANTÔNIO NASCIMENTO", "", completeCpf("135792468"), "RUA DA PRAIA", "88", "GONZAGA",
         "SANTOS", 3548500, "11060000", 300.00, 0, 1, "N"},
        {5, "TRANSPORTADORA RODOVIA AZUL LTDA", "RODOVIA AZUL", completeCnpj("112233440001"),
         "RODOVIA DOS BANDEIRANTES", "KM 25", "DISTRITO INDUSTRIAL", "SÃO PAULO", 3550308, "05275000",
         20000.00, 1, 1, "N"},
        {6, "CONSTRUTORA HORIZONTE S.A.", "HORIZONTE", completeCnpj("556677880001"), "RUA DOS ENGENHEIROS",
         "700", "BROOKLIN", "SÃO PAULO", 3550308, "04571010", 10000.00, 1, 1, "N"},
        {7, "PADARIA PÃO QUENTE LTDA ME", "PÃO QUENTE", completeCnpj("998877660001"), "RUA DAS FLORES", "12",
         "CENTRO", "GUARULHOS", 3518800, "07010000", 2500.00, 2, 4, "N"},
        {8, "ADQUIRENTE DEMONSTRAÇÃO MEIOS DE PAGAMENTO S.A.", "ADQUIRENTE DEMO", completeCnpj("010203040001"),
         "AVENIDA PAULISTA", "1000", "BELA VISTA", "SÃO PAULO", 3550308, "01310100", 0.0, 0, 2, "S"},
    };
    // A customer without a trade name gets the legal name in NOMEFANTASIA, so that column is
    // filled for the private persons too.
    for (const Customer& k : customers)
        insert(c, QStringLiteral("CLIENTES"),
               {{"ID", k.id}, {"RAZAOSOCIAL", S(k.name)}, {"NOMEFANTASIA", *k.fantasy ? S(k.fantasy) : S(k.name)},
                {"CPF_CNPJ", k.doc}, {"ENDERECO", S(k.street)}, {"NUMERO", k.number}, {"BAIRRO", S(k.district)},
                {"CIDADE", S(k.city)}, {"CEP", k.cep}, {"UF", "SP"}, {"CODMUN", k.codmun}, {"LIMITE", k.limit},
                {"TABELA", k.table}, {"TIPO_CAD", k.kind}, {"INSTPAG", k.instpag}, {"DIA_VENC", 10}, {"DIAS", 30},
                {"INATIVO", "N"}});
    // The vehicle belongs to customer 5, the haulage company, which also uses the fleet price
    // table.
    insert(c, QStringLiteral("CLIENTES_VEICULO"),
           {{"ID_CLIENTE", 5}, {"PLACA", "ABC1D23"}, {"MARCA", "VOLVO"}, {"MODELO", "FH 540"}, {"ANO", "2022"}});

    // Card brands of the demo acquirer, recorded by hand (no TEF manager).
    const struct { const char* name; int kind; int term; double fee; const char* sefaz; } brands[] = {
        {"VISA CRÉDITO", 1, 30, 2.99, "01"}, {"MASTERCARD CRÉDITO", 1, 30, 2.99, "02"},
        {"ELO CRÉDITO", 1, 30, 3.19, "06"}, {"VISA DÉBITO", 2, 1, 1.49, "01"},
        {"MASTERCARD DÉBITO", 2, 1, 1.49, "02"}, {"ELO DÉBITO", 2, 1, 1.59, "06"},
        {"VALE ALIMENTAÇÃO", 3, 30, 4.50, "99"}, {"VALE COMBUSTÍVEL", 6, 30, 3.50, "99"}};
    // ID_CLIENTE 8 is the acquirer at the end of the customer list; renumbering the customers
    // means changing it here.
    for (const auto& b : brands)
        insert(c, QStringLiteral("CF_BANDEIRA"),
               {{"DESCRICAO", S(b.name)}, {"GP", 0}, {"ID_CLIENTE", 8}, {"PRAZO", b.term}, {"TIPO_CART", b.kind},
                {"TAXA", b.fee}, {"TAB_SEFAZ", b.sefaz}, {"ID_TABELA", 0}, {"ID_CONTRIBUINTE", kEmpresa}});
}

// Builds tanks, pumps, nozzles and three finished fuelings. Runs after fillProducts because the
// tank descriptions are read from the product rows.
void fillForecourt(Connection& c)
{
    const struct { const char* tank; int product; double volume; double stock; } tanks[] = {
        {"01", 1001, 30000, 18450.5}, {"02", 1002, 15000, 9120.0}, {"03", 1003, 30000, 21300.25},
        {"04", 1004, 15000, 11875.0}};
    for (const auto& t : tanks) {
        // The fuel name comes from the stored product, so tank and product texts agree.
        const QVariant name = c.scalar(QStringLiteral("SELECT DESCRICAO FROM PRODUTOS WHERE ID = :ID"), {{"ID", t.product}});
        insert(c, QStringLiteral("TANQUES"),
               {{"NRTANQUE", t.tank}, {"DESCRICAO", QStringLiteral("TANQUE %1 - %2").arg(t.tank, name.toString())},
                {"DESC_RES", name.toString().left(20)}, {"ID_PRODUTO", t.product}, {"ID_CONTRIBUINTE", kEmpresa},
                {"FLAG_IESTOQ", "N"}, {"FLAG_ESTOQUE", "S"}, {"DATA_ESTOQUE", QDateTime(QDate(2026, 1, 5), QTime(7, 0))},
                {"VOLUME", t.volume}, {"QTD_ESTOQUE", t.stock}});
    }
    for (const char* pump : {"01", "02"})
        insert(c, QStringLiteral("BOMBAS"),
               {{"NRBOMBA", pump}, {"SERIE", QStringLiteral("BMB-2026-%1").arg(QString::fromLatin1(pump))},
                {"FABRICANTE", 1}, {"NOME_FABRICANTE", "FABRICANTE DEMO"}, {"MODELO", "DUPLA 4 BICOS"},
                {"TIPO_MEDICAO", 1}, {"NUM_LACRE", QStringLiteral("LACRE%1").arg(QString::fromLatin1(pump))},
                {"DT_APLICACAO", QDateTime(QDate(2026, 1, 5), QTime(7, 0))}, {"ID_CONTRIBUINTE", kEmpresa}});

    // Each nozzle names both its tank and its product, and the product must be the one in that
    // tank: nozzle 002 draws from tank 03, which holds 1003, ethanol.
    struct Nozzle { const char* nr; const char* tank; const char* pump; int product; const char* label; double ei; };
    const Nozzle nozzles[] = {{"001", "01", "01", 1001, "GASOLINA", 152340.125},
                              {"002", "03", "01", 1003, "ETANOL", 98211.400},
                              {"003", "04", "01", 1004, "DIESEL S10", 250118.900},
                              {"004", "01", "02", 1001, "GASOLINA", 141002.010},
                              {"005", "02", "02", 1002, "GASOLINA ADITIVADA", 60550.750},
                              {"006", "03", "02", 1003, "ETANOL", 87402.300}};
    int pos = 1;
    for (const Nozzle& n : nozzles) {
        // The columns that BICOS and BICOSAP have in common. Each table gets its own copy of this
        // map with its extra columns added, so the two rows for a nozzle cannot disagree.
        const Params row{{"NRTANQUE", n.tank}, {"NRBICO", n.nr}, {"CODIGO", n.product},
                         {"NOME", QStringLiteral("BICO %1 %2").arg(QString::fromLatin1(n.nr), S(n.label))},
                         {"NRBICO_CONCENTRADOR", QString::fromLatin1(n.nr).right(2)},
                         {"POSICAO_ST_CONCENTRADOR", pos}, {"NRBOMBA", n.pump}, {"TABELA_PRECO", ""},
                         {"ID_CONTRIBUINTE", kEmpresa}};
        Params bico = row;
        bico.insert("EI", n.ei);
        bico.insert("DATAI", QDateTime(QDate(2026, 1, 5), QTime(7, 0)));
        bico.insert("MIL", 0);
        bico.insert("FLAG_BLOQ", "N");
        insert(c, QStringLiteral("BICOS"), bico);
        Params ap = row;
        // A null QVariant that still has the type string, so the column is bound as NULL and not
        // as an empty text.
        ap.insert("STATUS", QVariant(QMetaType::fromType<QString>()));
        ap.insert("PRECO_LITRO", 0.0);
        ap.insert("LITRAGEM", 0.0);
        insert(c, QStringLiteral("BICOSAP"), ap);
        ++pos;
    }

    // A few fuelings waiting on the forecourt, as the pump automation writes them.
    const QDate today = kv::clock().now().date();
    // The totalizer is the reading before the fueling and repeats the opening value of the same
    // nozzle above, so the demo starts with no gap between the two.
    struct Fueling { const char* nozzle; int product; double litres; double totalizer; QTime at; const char* card; };
    const Fueling fuelings[] = {{"001", 1001, 20.000, 152340.125, QTime(7, 42, 10), "CARTAO0001"},
                                {"002", 1003, 35.512, 98211.400, QTime(7, 55, 3), "CARTAO0002"},
                                {"005", 1002, 12.250, 60550.750, QTime(8, 3, 41), ""}};
    int registro = 1;
    for (const Fueling& f : fuelings) {
        // Looks up the unit price in the fuel table, so the fueling is charged at the product's
        // price. A product id missing from that table would leave the price, and so the total, at
        // 0.
        double price = 0;
        for (const Fuel& fuel : kFuels)
            if (fuel.id == f.product)
                price = fuel.price;
        // Rounded to cents: 35.512 litres at 3.999 make 142.012488, stored as 142.01.
        const double total = std::round(f.litres * price * 100.0) / 100.0;
        // The same map serves the live row and its history copy. The closing readings are the
        // opening ones plus the litres: 152340.125 + 20 = 152360.125 for nozzle 001.
        const Params row{{"NRBICO", f.nozzle}, {"DATA", QDateTime(today, QTime(0, 0))},
                         {"HORA", QDateTime(today, f.at)}, {"TOTAL_LITROS", f.litres},
                         {"TOTAL_LITROS_AJUSTADO", f.litres}, {"PRECO_UNITARIO", price}, {"PRECO_UNITARIO_A", price},
                         {"TOTAL_PAGAR", total}, {"TOTAL_LIQUIDO", total}, {"ENCERRANTE_ANTERIOR", f.totalizer},
                         {"ENCERRANTE", f.totalizer + f.litres}, {"ENCERRANTEL_ANTERIOR", f.totalizer},
                         {"ENCERRANTEL", f.totalizer + f.litres}, {"CARTAO", f.card},
                         {"CANAL", QString::fromLatin1(f.nozzle).right(2)},
                         {"TEMPO", QDateTime(today, QTime(0, 1, 30))}, {"REGISTRO", registro++},
                         {"ST_FULL", "ABASTECIMENTO CONCLUIDO"}, {"INTEGRIDADE", 0}, {"CHECKSUM", 1},
                         {"RESULTADO", 1}, {"CUPOM_SN", 0}};
        insert(c, QStringLiteral("BICOSABAST"), row);
        // Must be read directly after this insert, before another row gets an identity.
        const qint64 id = c.lastIdentity(QStringLiteral("BICOSABAST"), QStringLiteral("ID"));
        Params hist = row;
        // The history row takes over the id of the live row, which lets the two be matched.
        hist.insert("ID", id);
        insert(c, QStringLiteral("BICOSABASTHIST"), hist);
    }
}

// Deletes a SQLite database with its side files. A journal or write-ahead log left over from the
// old database could otherwise be applied to the new file of the same name. Files that do not
// exist are skipped, and the first one that cannot be deleted throws.
void removeStationFile(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile f(path + suffix);
        if (f.exists() && !f.remove())
            throw DemoStoreError(QStringLiteral("não foi possível apagar %1: %2").arg(f.fileName(), f.errorString()).toStdString());
    }
}

// A few medicines of the drug price list for the pharmacy lookup (ATIVIDADE
// 5): two the store sells, one it does not, and a generic.
void fillDrugList(Connection& c)
{
    insert(c, QStringLiteral("GRUPOSGERAL"), {{"ID", 20}, {"DESCRICAO", S("MEDICAMENTOS")}});
    struct Drug {
        int id; const char* ean12; const char* name; const char* presentation; const char* composition;
        const char* maker; const char* kind; double pf, pmc, price, cost;
    };
    const Drug drugs[] = {
        {2001, "789600000001", "DIPIRONA SODICA", "DIPIRONA SÓDICA 500MG 10 COMPRIMIDOS", "DIPIRONA MONOIDRATADA",
         "LABORATORIO DEMO", "REFERENCIA", 5.20, 7.19, 6.90, 3.10},
        {2002, "789600000002", "PARACETAMOL", "PARACETAMOL 750MG 20 COMPRIMIDOS", "PARACETAMOL", "GENERICOS DEMO",
         "GENERICO", 8.10, 11.20, 9.99, 4.80},
        {0, "789600000003", "AMOXICILINA", "AMOXICILINA 500MG 21 CÁPSULAS", "AMOXICILINA TRI-HIDRATADA",
         "LABORATORIO DEMO", "SIMILAR", 18.40, 25.44, 0, 0},
    };
    for (const Drug& d : drugs) {
        // One barcode for both tables: it is what links an entry of the price list to the product
        // the store sells.
        const QString ean = completeEan13(QString::fromLatin1(d.ean12));
        insert(c, QStringLiteral("ABCFARMA"),
               {{"EAN", ean}, {"NOME", S(d.name)}, {"DESCRICAO", S(d.presentation)}, {"COMPOSICAO", S(d.composition)},
                {"NOME_FABRICANTE", S(d.maker)}, {"DESCRICAO_TIPO_PRODUTO", S(d.kind)}, {"PF_18", d.pf},
                {"PMC_18", d.pmc}});
        // Id 0 marks a medicine that is only in the price list, so it gets neither a product nor a
        // company row.
        if (d.id == 0)
            continue;
        insert(c, QStringLiteral("PRODUTOS"),
               {{"ID", d.id}, {"EAN", ean}, {"NCM", "30049099"}, {"DESCRICAO", S(d.presentation)}, {"UNIDADE", "UN"},
                {"TIPO", "0"}, {"VALOR_VENDA", d.price}, {"VL_ATACADO", d.price}, {"VALOR_CUSTO", d.cost},
                {"COD_SAC", QString::number(d.id)}, {"ESTOQUE", 40.0}, {"ICMS_STB", "F"}, {"ICMS_ALIQ", 0.0},
                {"ISS_ALIQ", 0.0}, {"ICMS_IAT", "A"}, {"ICMS_IPPT", "T"}, {"ID_GRUPO_GERAL", 20}, {"INATIVO", "N"}});
        // Repeats price, cost and stock of the product row above for this company; change both
        // together.
        insert(c, QStringLiteral("PRODUTOS_EMPRESA"),
               {{"ID_PRODUTO", d.id}, {"ID_CONTRIBUINTE", kEmpresa}, {"VALOR_VENDA", d.price},
                {"VALOR_CUSTO", d.cost}, {"ESTOQUE", 40.0}});
    }
}

// A restaurant's start: touch names on the first products (the quick touch
// sale's buttons) and two open orders, a table and a DAV, of today.
void fillOrders(Connection& c)
{
    // The rows are used twice, for the button names and for the order items, and ORDER BY makes
    // the first three the same on each run. Values are read below by position: 0 id, 1
    // description, 2 price, 3 unit.
    const auto produtos = c.rows(QStringLiteral("SELECT ID, DESCRICAO, VALOR_VENDA, UNIDADE FROM PRODUTOS WHERE ID <= 12 ORDER BY ID"));
    for (const QSqlRecord& p : produtos)
        c.execute(QStringLiteral("UPDATE PRODUTOS SET NOMETOUCH = :n WHERE ID = :id"),
                  {{QStringLiteral("n"), p.value(1).toString().left(20)}, {QStringLiteral("id"), p.value(0)}});
    const QDate hoje = kv::clock().now().date();
    const struct {
        int id;
        const char* tipo;
        const char* mesa;
    } pedidos[] = {{5, "R", "MESA 5"}, {1001, "D", ""}};
    // An order is identified by number and type together, and its items repeat both along with the
    // store id.
    for (const auto& o : pedidos) {
        insert(c, QStringLiteral("CC_PEDIDO"),
               {{"ID", o.id}, {"TIPO_PEDIDO", o.tipo}, {"ID_LOJA", kEmpresa}, {"DATA_CADASTRO", hoje},
                {"DATA_ABERTURA", kv::clock().now()}, {"MESA", o.mesa}, {"ID_VENDEDOR", 1}, {"CANCELADO", "N"},
                {"CAIXA_CONF", "1"}, {"COO_CONF", "0"}, {"CER_CONF", "0"}});
        int item = 1;
        for (const QSqlRecord& p : produtos) {
            if (item > 3)
                break;
            // The quantity equals the line number, so each order has 1, 2 and 3 units of the first
            // three products: 27.90 + 16.98 + 26.97 = 71.85.
            const double qtd = item;
            insert(c, QStringLiteral("CC_PEDIDO_ITEM"),
                   {{"ID", o.id}, {"TIPO_PEDIDO", o.tipo}, {"ID_LOJA", kEmpresa}, {"ITEM", item},
                    {"ID_PRODUTO", p.value(0)}, {"DESCRICAO", p.value(1)}, {"QTD", qtd}, {"UN", p.value(3)},
                    {"VALOR", p.value(2)}, {"DESCONTO", 0.0}, {"ACRESCIMO", 0.0}, {"DESCONTO_RAT", 0.0},
                    {"ACRESCIMO_RAT", 0.0}, {"TOTAL", qtd * p.value(2).toDouble()}, {"CANCELADO", "N"},
                    {"ID_VENDEDOR", 1}});
            ++item;
        }
    }
}

} // namespace

// Expects the tables to exist and to be empty. Both SQLite and PostgreSQL set-ups call it, so the
// SQL in the fill functions has to work on either engine.
void fillDemoStore(Connection& store)
{
    // A store with a company is refused before anything is written, which keeps demo rows out of a
    // store already in use and stops a second fill.
    if (store.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTRIBUINTE")).toInt() > 0)
        throw DemoStoreError("the store already has a company row");
    // Keep the order of the calls below: the register copies company data, and customers,
    // forecourt and orders depend on the products.
    kv::db::Transaction tx(store);
    fillCompany(store);
    fillStation(store);
    fillPeople(store);
    fillProducts(store);
    fillCustomers(store);
    fillForecourt(store);
    fillDrugList(store);
    fillOrders(store);
    // Reached only if none of the fill functions threw.
    tx.commit();
}

// Creates the SQLite store and audit files in a folder. All checks for existing files come before
// the first deletion, so a refusal leaves both old files untouched.
void createDemoStation(const QString& folder, bool force)
{
    QDir dir(folder);
    // Access is restricted before the databases are created, also when the folder already existed,
    // so the files do not first appear in a folder open to others.
    if ((!dir.exists() && !QDir().mkpath(folder)) || !kv::makeOwnerOnly(folder))
        throw DemoStoreError(QStringLiteral("não foi possível criar a pasta %1").arg(folder).toStdString());
    const QString storePath = dir.absoluteFilePath(storeFileName());
    const QString auditPath = dir.absoluteFilePath(auditFileName());
    // Either file alone is enough to refuse. With force set, the loop lets both through and they
    // are deleted below.
    for (const QString& p : {storePath, auditPath}) {
        if (QFile::exists(p) && !force)
            throw DemoStoreError(QStringLiteral("%1 já existe; use --force para recriar").arg(p).toStdString());
    }
    removeStationFile(storePath);
    removeStationFile(auditPath);

    // Qt keeps connections in a registry by name, and reusing a name replaces the earlier
    // connection; the random tag keeps repeated runs in one process apart.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner block ends the life of the store connection before the audit file is opened
        // and the permissions are changed.
        Connection store;
        openSqliteStore(store, storePath, QStringLiteral("kv-demo-store-") + tag);
        fillDemoStore(store);
        store.close();
    }
    {
        Connection audit;
        openSqliteAudit(audit, auditPath, QStringLiteral("kv-demo-audit-") + tag);
        audit.close();
    }
    // The store keeps the operators' passwords and the salespeople's PINs.
    for (const QString& p : {storePath, auditPath})
        if (!kv::makeOwnerOnly(p))
            throw DemoStoreError(QStringLiteral("não foi possível restringir o acesso a %1").arg(p).toStdString());
}

QString serverAuditDatabase() { return QStringLiteral("KORVI_ADT"); }

namespace {

// Database names come from the command line: quoted as identifiers, so any
// name stays one name (and keeps its case, as the station connects by it).
QString pgName(const QString& name)
{
    // A zero character cannot be part of a PostgreSQL identifier, and a blank name is refused as
    // well.
    if (name.trimmed().isEmpty() || name.contains(QChar(0)))
        throw DemoStoreError("nome de banco de dados vazio ou inválido");
    // Doubling a quote keeps it inside the identifier: a"b becomes "a""b". Without the quotes
    // PostgreSQL would fold the name to lower case.
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

// Creates the same demo on a PostgreSQL server, as two databases. It works in three steps, each
// with its own connection: create the databases from the administrative one, fill the store, then
// set up the audit tables.
void createDemoDatabases(const kv::db::ConnectionSettings& store, const QString& auditDatabase, bool force)
{
    if (store.engine != kv::db::Engine::PostgreSQL)
        throw DemoStoreError("o banco da loja de demonstração num servidor precisa ser PostgreSQL");
    // With equal names the second CREATE DATABASE would fail after the first had succeeded, and
    // with force the old database would already be gone.
    if (store.database == auditDatabase)
        throw DemoStoreError("o banco de auditoria precisa ser outro que o da loja");
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    {
        kv::db::ConnectionSettings server = store;
        // PostgreSQL cannot drop the database a session is connected to, and a new one cannot be
        // connected to before it exists, so the work is done from the standard maintenance
        // database.
        server.database = QStringLiteral("postgres");
        Connection admin;
        admin.open(server, QStringLiteral("kv-demo-admin-") + tag);
        QStringList existing;
        // Both names are looked up before anything is dropped. Here the name is a value and can be
        // bound; in DROP and CREATE it is an identifier and has to go through pgName.
        for (const QString& name : {store.database, auditDatabase}) {
            if (admin.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :n"), {{QStringLiteral("n"), name}})
                    .isValid())
                existing << name;
        }
        if (!existing.isEmpty() && !force)
            throw DemoStoreError(
                QStringLiteral("o banco %1 já existe; use --force para recriar").arg(existing.first()).toStdString());
        // FORCE ends other sessions still connected to the database, which would otherwise make
        // the drop fail. PostgreSQL does not allow DROP or CREATE DATABASE inside a transaction
        // block, so do not wrap these loops in one.
        for (const QString& name : existing)
            admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(pgName(name)));
        // template0 accepts an encoding other than that of the server's default template, so UTF8
        // works whatever the server was set up with.
        for (const QString& name : {store.database, auditDatabase})
            admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(pgName(name)));
    }
    {
        Connection c;
        c.open(store, QStringLiteral("kv-demo-store-") + tag);
        // The new database has no tables, so the schema must be in place before fillDemoStore
        // counts the company rows.
        applyStoreSchema(c);
        fillDemoStore(c);
    }
    {
        // Same server and login as the store; only the database name differs. The audit database
        // gets its tables but no demo rows.
        kv::db::ConnectionSettings audit = store;
        audit.database = auditDatabase;
        Connection c;
        c.open(audit, QStringLiteral("kv-demo-audit-") + tag);
        applyAuditSchema(c);
    }
}

// Only works out the absolute path; it does not create the folder.
QString demoPrintFolder(const QString& stationFolder)
{
    return QDir(stationFolder).absoluteFilePath(QStringLiteral("impressao"));
}

// Adds printer and scale-label settings to a demo folder and restricts access to its files. Values
// already present are kept, so it can be run again on a station whose settings were changed.
// Returns false if any step failed, but still attempts the remaining ones.
bool writeDemoStationSettings(const QString& stationFolder)
{
    const QDir pasta(stationFolder);
    // A demo made before its folder was kept private is made private here.
    bool ok = kv::makeOwnerOnly(stationFolder);
    kv::IniFile geral(pasta.filePath(QStringLiteral("ConfigGeral.ini")));
    const QString pdv = QStringLiteral("PDV");
    // TIPOIMP stands for the whole printer group: if it is there, model and port are left alone
    // too, even when one of them is missing.
    if (!geral.valueExists(pdv, QStringLiteral("TIPOIMP"))) {
        // Unlike &&, the &= form does not skip the call on its right, so a failed write does not
        // prevent the next one.
        ok &= geral.writeString(pdv, QStringLiteral("TIPOIMP"), QStringLiteral("2"));
        ok &= geral.writeString(pdv, QStringLiteral("IMPMODELO"), QStringLiteral("1"));
        ok &= geral.writeString(pdv, QStringLiteral("IMPPORTA"),
                                QStringLiteral("FILE:") + demoPrintFolder(stationFolder) + u'/');
    }
    // Scale labels "2CCCCCVVVVVD": five digits of product code from the
    // second, the total price in the five before the check digit.
    kv::IniFile params(pasta.filePath(QStringLiteral("params.ini")));
    const QString config = QStringLiteral("CONFIG");
    const std::pair<const char*, const char*> etiqueta[] = {{"TIPOBARRA", "T"},   {"POSI_CODIGO", "2"},
                                                            {"POSF_CODIGO", "5"}, {"POSI_PESO", "8"},
                                                            {"POSF_PESO", "3"},   {"DECIMAL_PESO", "2"}};
    // Checked key by key, unlike the printer group, so a missing label key is added without
    // touching the others.
    for (const auto& [chave, valor] : etiqueta)
        if (!params.valueExists(config, QString::fromLatin1(chave)))
            ok &= params.writeString(config, QString::fromLatin1(chave), QString::fromLatin1(valor));
    // Comes after the writes so that newly created ini files are covered too. Files that are not
    // there are skipped and do not count as failures.
    for (const QString& nome : {QStringLiteral("ConfigGeral.ini"), QStringLiteral("Config.ini"), QStringLiteral("params.ini"),
                                QStringLiteral("TEF.ini"), storeFileName(), auditFileName()})
        if (pasta.exists(nome))
            ok &= kv::makeOwnerOnly(pasta.filePath(nome));
    return ok;
}

} // namespace kv::storedb
