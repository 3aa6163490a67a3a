<?xml version="1.0"?>
<!-- One expression: the union of a path with itself many times over. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out><xsl:value-of select="count(UNION)"/></out>
  </xsl:template>
</xsl:stylesheet>
