#!/usr/bin/env python3
"""Validates JSON bodies against component schemas of pix-api-openapi.yaml.

    validar_schemas.py OPENAPI.yaml BODIES.json

BODIES.json maps a label "Component:name" to {"corpo": body} or to
{"corpo": body, "exemplo": published body}. Each body must satisfy the
component's schema (JSON Schema, formats not checked) and hold no member that
the schema does not declare; where the published example it was read from
breaks the schema already (the API's own examples leave out some required
members), the same break in the body is not counted. Prints one line per
problem; exit 1 when any is found.
"""
import json
import sys

import warnings

import jsonschema
import yaml

warnings.simplefilter("ignore", DeprecationWarning)


def sem_barras(no):
    # A few patterns of the API are written with slashes around them.
    if isinstance(no, dict):
        r = {k: sem_barras(v) for k, v in no.items()}
        p = r.get("pattern")
        if isinstance(p, str) and len(p) > 2 and p.startswith("/") and p.endswith("/"):
            r["pattern"] = p[1:-1]
        return r
    if isinstance(no, list):
        return [sem_barras(v) for v in no]
    return no


def seguir(raiz, esquema):
    while isinstance(esquema, dict) and "$ref" in esquema:
        no = raiz
        for parte in esquema["$ref"].lstrip("#/").split("/"):
            no = no[parte]
        esquema = no
    return esquema


def ramos(raiz, esquema):
    """The schema and every schema it combines, references followed."""
    esquema = seguir(raiz, esquema)
    if not isinstance(esquema, dict):
        return []
    r = [esquema]
    for chave in ("allOf", "oneOf", "anyOf"):
        for sub in esquema.get(chave, []):
            r += ramos(raiz, sub)
    return r


def nao_declarados(raiz, esquema, valor, caminho, problemas):
    todos = ramos(raiz, esquema)
    if isinstance(valor, dict):
        declarados = {}
        livre = False
        for e in todos:
            for nome, sub in e.get("properties", {}).items():
                declarados.setdefault(nome, []).append(sub)
            # A required member counts as declared (the API requires some
            # members it never describes, as "location" of a due-date charge).
            for nome in e.get("required", []) if isinstance(e.get("required"), list) else []:
                declarados.setdefault(nome, [])
            if e.get("additionalProperties") not in (None, False):
                livre = True
        if not declarados:
            return  # a free-form object
        for nome, sub in valor.items():
            if nome not in declarados:
                if not livre:
                    problemas.append("%s.%s: membro não declarado" % (caminho, nome))
                continue
            for s in declarados[nome]:
                nao_declarados(raiz, s, sub, caminho + "." + nome, problemas)
    elif isinstance(valor, list):
        for e in todos:
            if "items" in e:
                for i, item in enumerate(valor):
                    nao_declarados(raiz, e["items"], item, "%s[%d]" % (caminho, i), problemas)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        raiz = sem_barras(yaml.safe_load(f))
    with open(sys.argv[2], encoding="utf-8") as f:
        corpos = json.load(f)
    problemas = []
    for rotulo, par in corpos.items():
        componente = rotulo.split(":")[0]
        esquema = {"$ref": "#/components/schemas/" + componente}
        validador = jsonschema.Draft4Validator(
            esquema, resolver=jsonschema.RefResolver.from_schema(raiz))

        def achados(corpo):
            r = {}
            for erro in validador.iter_errors(corpo):
                caminho = ".".join(str(p) for p in erro.absolute_path)
                chave = (caminho, erro.validator, tuple(str(p) for p in erro.schema_path))
                r[chave] = "%s: %s: %s" % (rotulo, caminho or "(raiz)", erro.message[:300])
            extras = []
            nao_declarados(raiz, esquema, corpo, rotulo, extras)
            for e in extras:
                r[(e,)] = e
            return r

        nossos = achados(par["corpo"])
        ja = achados(par["exemplo"]) if "exemplo" in par else {}
        problemas += [m for k, m in nossos.items() if k not in ja]
    for p in problemas:
        print(p)
    print("%d corpos, %d problemas" % (len(corpos), len(problemas)))
    return 1 if problemas else 0


if __name__ == "__main__":
    sys.exit(main())
