<?xml version="1.0"?>
<!-- One expression that builds a text of a thousand copies of a large
     variable. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:variable name="big" select="string(/)"/>
  <xsl:template match="/">
    <out><xsl:value-of select="string-length(concat(CONCAT))"/></out>
  </xsl:template>
</xsl:stylesheet>
