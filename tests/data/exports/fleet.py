# The fleet of tests/data/exports as a flat ODS spreadsheet for each locale: its header in the
# locale's words, its weights in kg formatted with a thousands separator, its areas, drag
# coefficients and lengths with decimals, and a totals row under it, all in the locale's number
# format. export.sh turns each into the CSV files a spreadsheet saves.
import os
import sys
fleet = [  # name, class, axles, weight kg, area m2, drag, length m
    ("Road engine 3001", "L", 4, 100000, 10.5, 0.8, None),
    ("Boxcar", "F", 4, 52500, None, None, None),
    ("Coach", "P", 4, 47125, None, None, None),
    ("Flat, with trailer", "T", 4, 30000, None, None, None),
    ("HS power car", "HL", 4, 68000, 9.75, 0.65, None),
    ("HS trailer", "HP", 4, 50000, None, None, 25.125),
    ("Heavy hopper", "F", 6, 1088000.5, None, None, None),
    ("Shunter", "L", 2, 88000, 8, 1.2, None),
]
def fods(lang, country, headers):
    cols = len(headers)
    def cell_str(v):
        return f'<table:table-cell office:value-type="string"><text:p>{v}</text:p></table:table-cell>'
    def cell_num(v, style):
        if v is None:
            return '<table:table-cell/>'
        return f'<table:table-cell table:style-name="{style}" office:value-type="float" office:value="{v}"/>'
    rows = []
    rows.append('<table:table-row>' + ''.join(cell_str(h) for h in headers) + '</table:table-row>')
    for name, cls, ax, w, a, d, l in fleet:
        rows.append('<table:table-row>' + cell_str(name) + cell_str(cls) + cell_num(ax, "int") + cell_num(w, "grouped")
                    + cell_num(a, "dec") + cell_num(d, "dec3") + cell_num(l, "dec3") + '</table:table-row>')
    rows.append('<table:table-row>' + cell_str("Total") + cell_str("") + cell_num(sum(f[2] for f in fleet), "int")
                + cell_num(sum(f[3] for f in fleet), "grouped") + '<table:table-cell/>'*3 + '</table:table-row>')
    L = f'number:language="{lang}" number:country="{country}"'
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:styles><style:default-style style:family="table-cell"><style:text-properties fo:language="{lang}" fo:country="{country}"/></style:default-style></office:styles>
<office:automatic-styles>
<number:number-style style:name="Nint" {L}><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>
<number:number-style style:name="Ngrp" {L}><number:number number:decimal-places="1" number:min-decimal-places="0" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<number:number-style style:name="Ndec" {L}><number:number number:decimal-places="2" number:min-decimal-places="1" number:min-integer-digits="1"/></number:number-style>
<number:number-style style:name="Ndec3" {L}><number:number number:decimal-places="3" number:min-decimal-places="3" number:min-integer-digits="1"/></number:number-style>
<style:style style:name="int" style:family="table-cell" style:data-style-name="Nint"/>
<style:style style:name="grouped" style:family="table-cell" style:data-style-name="Ngrp"/>
<style:style style:name="dec" style:family="table-cell" style:data-style-name="Ndec"/>
<style:style style:name="dec3" style:family="table-cell" style:data-style-name="Ndec3"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Fleet"><table:table-column table:number-columns-repeated="{cols}"/>
{"".join(rows)}
</table:table></office:spreadsheet></office:body></office:document>'''
locales = {
    "en-US": ("en", "US", ["Name", "Class", "Axles", "Weight (kg)", "Frontal area (m2)", "Drag coefficient", "Length (m)"]),
    "de-DE": ("de", "DE", ["Name", "Klasse", "Achsen", "Gewicht (kg)", "Stirnfläche (m²)", "cw-Wert", "Länge (m)"]),
    "fr-FR": ("fr", "FR", ["Nom", "Classe", "Nombre d'essieux", "Poids (kg)", "Surface frontale (m²)", "Cx", "Longueur (m)"]),
    "nl-NL": ("nl", "NL", ["Naam", "Voertuigklasse", "Aantal assen", "Gewicht (kg)", "Frontaal oppervlak (m2)", "Cw", "Lengte (m)"]),
    "es-ES": ("es", "ES", ["Nombre", "Clase", "Número de ejes", "Peso (kg)", "Superficie frontal (m²)", "Coeficiente de arrastre", "Longitud (m)"]),
    "it-IT": ("it", "IT", ["Nome", "Classe", "Numero di assi", "Massa (kg)", "Superficie frontale (m²)", "Coefficiente aerodinamico", "Lunghezza (m)"]),
    "de-CH": ("de", "CH", ["Name", "Klasse", "Achsen", "Gewicht (kg)", "Stirnfläche (m²)", "cw", "Länge (m)"]),
}
for name, (lang, country, headers) in locales.items():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(folder, f"fleet-{name}.fods"), "w", encoding="utf-8") as out:
        out.write(fods(lang, country, headers))
