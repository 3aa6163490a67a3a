<?xml version="1.0"?>
<!-- Each level applies the template twice to the same node: 2^200 runs,
     each adding an element, while nesting stays 400 template runs deep. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="401"/>
      </xsl:apply-templates>
    </out>
  </xsl:template>
  <xsl:template match="/" mode="twice">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0">
      <level n="{$n}"><xsl:value-of select="concat('level ', $n)"/></level>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 2"/>
      </xsl:apply-templates>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 2"/>
      </xsl:apply-templates>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
