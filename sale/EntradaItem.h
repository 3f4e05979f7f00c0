#pragma once
// Item entry without a screen: what the texts typed into the entry field
// mean, the product found for a code, its price, quantity, discount and
// salesperson rules, the item row appended to the sale, the checks made on
// every posted item row and the retail/wholesale switch. The sale form feeds
// it the field's text and shows what it leaves in its public state.
#include "sale/BuscaProduto.h"
#include "sale/EstacaoVenda.h"
#include "sale/ParametrosVenda.h"

#include <QString>
#include <functional>
#include <optional>

class TVenda;
class TCupomVenda;
namespace kv { class DataSet; class RemoteSqlClient; }

class TEntradaItem {
public:
    // estacao: the operator's till, linked salesperson, discount limit and the
    // station's ECF row.
    TEntradaItem(TVenda& venda, TCupomVenda& cupom, kv::db::Connection& loja, const TParametrosVenda& p, int empresa,
                 TEstacaoVenda estacao = {});

    // ---- what the typed text means ---------------------------------------
    // While typing.
    struct TDigitacao {
        enum Tipo { Vazio, Desconto, Acrescimo, Quantidade, Pesquisa } tipo = Vazio;
        double quantidade = 0;
        QString erro; // quantity refused ("Quantidade informada inválida.")
        bool erroConversao = false; // not a number (error kind) or not above 0 (warning kind)
    };
    static TDigitacao LerDigitacao(const QString& texto);

    // On Enter.
    struct TEnter {
        enum Tipo { Vazio, PrecoTotal, Codigo, Erro } tipo = Vazio;
        double preco = 0;   // typed total price
        QString codigo;     // the code to look up
        QString etiqueta;   // the whole scale label, when the code came from one
        QString erro;
    };
    static TEnter LerEnter(const QString& texto, const TParametrosVenda& p);

    // Quantity that makes a typed total at this unit price.
    static double QuantidadePorTotal(double total, double valor);
    // Quantity read from a scale label (weight, or price divided by the
    // retail price); nullopt when the label's number is not a number.
    static std::optional<double> QuantidadeEtiqueta(const QString& etiqueta, const TParametrosVenda& p, double valorVenda);
    // What a price label charges (its number); nullopt for a weight label.
    static std::optional<double> ValorEtiqueta(const QString& etiqueta, const TParametrosVenda& p);
    // What a price label charges beyond (below 0: short of) its quantity
    // `qtd` at the retail price, in cents: the item carries it as its own
    // surcharge or discount, so the quantity keeps three decimals and the
    // label's price is charged. 0 for a weight label.
    static double AjusteEtiqueta(const QString& etiqueta, const TParametrosVenda& p, double qtd, double valorVenda);
    // The label's number: its weight or its price.
    static std::optional<double> NumeroEtiqueta(const QString& etiqueta, const TParametrosVenda& p);
    // Value rounded to three decimals through its formatted text.
    static double R3(double v);

    // ---- state the screen shows -------------------------------------------
    double Qtd = 1;       // EditQtd: quantity of the next item
    bool Atacado = false; // OpPreco: wholesale table chosen
    int FIDUsuario = 0;
    enum CorPreco { PrecoNormal, PrecoEsperando, PrecoUsado };
    CorPreco corPreco = PrecoNormal; // EditPreco: red while a value waits, yellow once used
    // LabelVendedor's text when the salesperson changes.
    std::function<void(const QString&)> OnVendedor;
    // The variant of a product sold by variant (ID_GRADE); nullopt when cancelled.
    std::function<std::optional<QString>(int idProduto)> EscolherGrade;
    // The salesperson (ID, NOME) chosen and released by password; nullopt when not.
    std::function<std::optional<std::pair<int, QString>>()> EscolherVendedor;

    // ---- commands -----------------------------------------------------------
    // "-" or "+": asks the kind and the amount of the discount or surcharge.
    void PedirDescontoAcrescimo(bool desconto);
    // "n*": false (after the message) when the quantity is refused.
    bool DefinirQuantidade(const QString& texto);

    enum class Resultado {
        Adicionado, // the item is in the sale; the field is cleared
        Limpar,     // nothing added; clear the field
        Manter,     // nothing added; the field keeps its text
        Selecionar  // nothing added; select the field's text
    };
    // Enter with this text (after the connection probe).
    Resultado Vender(const QString& texto);

    // Unit price of the product by variant, warehouse and price table.
    double PrecoItem(const TProduto& p);

    // Rules of every posted item row; throws EItemRecusado (after the
    // message) to keep the row out of the sale.
    void cdsItemBeforePost(kv::DataSet& ds);
    // The company's active salespeople in the search dialog; the chosen one's
    // ID, NOME and SENHA, or nullopt when none was chosen.
    struct TVendedor {
        int id = 0;
        QString nome;
        QString senha;
    };
    static std::optional<TVendedor> PesquisarVendedor(kv::db::Connection& loja, int empresa);

    // The salesperson chosen for the sale (F4): the items that carried the
    // sale's salesperson before take this one, and the mirror keeps both.
    void TrocarVendedor(int id, const QString& nome);
    // Re-prices the live items by the chosen price table.
    void AlternarPrecoAtacado();

    // The texts of one panel of the item list.
    struct TPainelItem {
        QString LabelSeq, LabelIDProd, LabelDescProd, LabelPUnitario, LabelPQTD, LabelPTotal;
        bool cancelado = false; // drawn grey
    };
    static TPainelItem PainelItem(const kv::DataSet& itens, int linha);

    // Probes the station server with the settings of ConfigGeral.ini; false
    // when it does not answer (a warning is shown when the attempt failed).
    // *avisado: the failure was shown to the operator already.
    static bool ValidaConexao(kv::RemoteSqlClient& servidor, const QString& configGeral, bool* avisado = nullptr);

    TBuscaProduto& Busca() { return busca_; }

private:
    std::optional<std::pair<int, QString>> vendedorPorDialogo();
    std::optional<QString> gradePorDialogo(int idProduto);
    bool validarVendedor();

    TVenda& venda_;
    TCupomVenda& cupom_;
    kv::db::Connection& loja_;
    const TParametrosVenda& p_;
    TEstacaoVenda estacao_;
    TBuscaProduto busca_;
};
