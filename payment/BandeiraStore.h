#pragma once
// Card brands (CF_BANDEIRA) with the acquirers (CLIENTES of kind 2 that take
// payments) and price tables they point at: the brand register and the brand
// choice of a card payment read and write them here.
#include <QSqlRecord>
#include <QVariantMap>
#include <vector>

namespace kv { class DataSet; }
namespace kv::db { class Connection; }

class TBandeiraStore {
public:
    explicit TBandeiraStore(kv::db::Connection& loja) : loja_(loja) {}

    // Whole rows, by ID: every brand, or an acquirer's brands.
    std::vector<QSqlRecord> Todas();
    std::vector<QSqlRecord> DoAdquirente(int idAdquirente);
    // Every brand with its acquirer's NOMEFANTASIA and its price table's
    // DESCRICAO as TABELA; a brand whose acquirer or table is gone is listed
    // too, so it can be mended.
    std::vector<QSqlRecord> ParaCadastro();
    // Column values DESCRICAO, GP, ID_CLIENTE, PRAZO, TAXA, ID_CONTA,
    // TIPO_CART, ID_CONTRIBUINTE, TAB_SEFAZ, ID_TABELA.
    void Inserir(const QVariantMap& valores);
    void Alterar(const QVariant& id, const QVariantMap& valores);

    // ID, NOMEFANTASIA of the acquirers a payment may choose, by NOMEFANTASIA.
    std::vector<QSqlRecord> AdquirentesParaPagamento();
    // ID, NOMEFANTASIA, RAZAOSOCIAL, CPF_CNPJ of the active acquirers, by
    // RAZAOSOCIAL; one of them by ID (empty when it is not one).
    void Adquirentes(kv::DataSet& ds);
    std::vector<QSqlRecord> Adquirente(int id);
    // ID, DESCRICAO of the price tables, by ID; one of them by ID.
    void TabelasPreco(kv::DataSet& ds);
    std::vector<QSqlRecord> TabelaPreco(int id);

private:
    kv::db::Connection& loja_;
};
