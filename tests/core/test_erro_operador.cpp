/*
 * Checks how technical texts from database drivers, the database server and HTTP transfers are
 * turned into messages an operator can read. descricaoErro picks the Portuguese description, and
 * textoErroOperador adds the untouched technical text below it as a detail.
 */
#include "core/ErroOperador.h"

#include <gtest/gtest.h>

TEST(ErroOperador, DriverAndTransportTextsBecomePortugueseWithTheTextAsDetail)
{
    // The two long Portuguese texts share their beginning but need different answers: the one that
    // mentions an interrupted transaction must say that nothing was saved, the other that the
    // station keeps reconnecting. Match the more specific text first when adding cases. The last
    // row is the fallback for a text that matches nothing.
    struct Case {
        const char* tecnico;
        const char* descricao;
    } cases[] = {
        {"loja.db: attempt to write a readonly database Unable to fetch row",
         "A loja está somente para leitura (sem permissão de gravação)"},
        {"loja.db: file is not a database Unable to execute statement", "A loja está danificada ou não é um banco de dados"},
        {"loja.db: no such table: CONTRIBUINTE Unable to execute statement",
         "Uma tabela esperada não existe na base de dados"},
        {"loja@127.0.0.1: FATAL:  database \"loja\" does not exist", "A base de dados não existe no servidor"},
        {"FATAL:  password authentication failed for user \"korvi\"", "Usuário ou senha recusados pelo servidor"},
        {"The requested URL returned error: 404", "O arquivo ou endereço não foi encontrado no servidor"},
        {"The requested URL returned error: 503", "O servidor está com problemas e não atendeu o pedido"},
        {"Failed to connect to 127.0.0.1 port 8082 after 0 ms: Couldn't connect to server",
         "O servidor não respondeu (sem conexão)"},
        {"Connection timed out after 3001 milliseconds", "Tempo de espera esgotado: o servidor não respondeu"},
        {"Could not resolve host: servidor.invalido", "Endereço do servidor não encontrado"},
        {"SSL certificate problem: unable to get local issuer certificate",
         "Falha na conexão segura com o servidor (certificado ou TLS)"},
        {"Banco de dados \"loja@127.0.0.1\": sem conexão com o servidor do banco de dados (server closed the "
         "connection unexpectedly); a estação continua tentando reconectar",
         "O banco de dados da loja está inacessível; a estação continua tentando reconectar"},
        {"Banco de dados \"loja@127.0.0.1\": sem conexão com o servidor do banco de dados: a transação em curso foi "
         "interrompida e o servidor a desfez (FATAL:  terminating connection due to administrator command)",
         "A conexão com o banco de dados caiu durante a gravação; nada dela foi gravado"},
        {"something else entirely", "Erro de comunicação ou do banco de dados"},
    };
    for (const auto& c : cases) {
        // Names the technical text in a failure, since all cases share the same two assertions.
        SCOPED_TRACE(c.tecnico);
        // The literals hold accented letters, so they are decoded as UTF-8 on both sides of the
        // comparison.
        const QString tecnico = QString::fromUtf8(c.tecnico);
        EXPECT_EQ(kv::descricaoErro(tecnico), QString::fromUtf8(c.descricao));
        EXPECT_EQ(kv::textoErroOperador(tecnico), QString::fromUtf8(c.descricao) + QStringLiteral("\nDetalhe: ") + tecnico);
    }
    // A text already written for the operator stays as it is, without a detail line.
    const QString pt = QStringLiteral("o arquivo baixado não confere com o resumo SHA-256 publicado");
    // This text must not fall through to the general description, as "something else entirely"
    // does above.
    EXPECT_EQ(kv::textoErroOperador(pt), pt);
}
